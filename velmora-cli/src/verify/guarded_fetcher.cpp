#include "verify/guarded_fetcher.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "velmora/model/describe.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/platform/url.hpp"
#include "velmora/validate/did_web.hpp"

namespace velmora::cli {
namespace {

using platform::IpAddress;
using Clock = std::chrono::steady_clock;

// A refused IPv4 range: the first `bits` bits of `prefix`.
struct V4Range {
  std::uint8_t prefix[4];
  int bits;
};

constexpr V4Range kRefusedV4[] = {
    {{0, 0, 0, 0}, 32},      {{10, 0, 0, 0}, 8},     {{100, 64, 0, 0}, 10}, {{127, 0, 0, 0}, 8},
    {{169, 254, 0, 0}, 16},  {{172, 16, 0, 0}, 12},  {{192, 0, 2, 0}, 24},  {{192, 168, 0, 0}, 16},
    {{198, 51, 100, 0}, 24}, {{203, 0, 113, 0}, 24}, {{224, 0, 0, 0}, 4},   {{255, 255, 255, 255}, 32},
};

// Whether the first `bits` bits of `bytes` equal those of `prefix`.
bool in_prefix(const std::uint8_t* bytes, const std::uint8_t* prefix, int bits) {
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    const unsigned mask = bits >= 8 ? 0xFFu : (0xFFu << (8 - bits)) & 0xFFu;
    if ((bytes[i] & mask) != (prefix[i] & mask)) return false;
  }
  return true;
}

bool is_disallowed_v4(const std::uint8_t* bytes) {
  return std::ranges::any_of(kRefusedV4, [&](const V4Range& r) { return in_prefix(bytes, r.prefix, r.bits); });
}

// Whether bytes [from, to) of `b` are all zero.
bool zeros(const std::array<std::uint8_t, 16>& b, int from, int to) {
  return std::all_of(b.begin() + from, b.begin() + to, [](std::uint8_t x) { return x == 0; });
}

// Whether the IPv4 address made of bytes `at` of `b` is refused.
bool is_disallowed_v4_at(const std::array<std::uint8_t, 16>& b, std::array<int, 4> at) {
  const std::uint8_t v4[4] = {b[at[0]], b[at[1]], b[at[2]], b[at[3]]};
  return is_disallowed_v4(v4);
}

bool is_disallowed_v6(const std::array<std::uint8_t, 16>& b) {
  if (zeros(b, 0, 15) && b[15] <= 1) return true;                           // :: and ::1
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;                   // fe80::/10
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return true;                   // fec0::/10, the old site-local range
  if ((b[0] & 0xFE) == 0xFC) return true;                                   // fc00::/7
  if (b[0] == 0xFF) return true;                                            // ff00::/8
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0 && b[3] == 0) return true;  // 2001::/32, Teredo
  // Forms that carry an IPv4 address, which a gateway or the host itself
  // reaches: judged by that address.
  constexpr std::array<int, 4> kLast{12, 13, 14, 15};
  if (zeros(b, 0, 10) && b[10] == 0xFF && b[11] == 0xFF) return is_disallowed_v4_at(b, kLast);  // ::ffff:0:0/96
  if (zeros(b, 0, 8) && b[8] == 0xFF && b[9] == 0xFF && zeros(b, 10, 12))
    return is_disallowed_v4_at(b, kLast);                     // ::ffff:0:0:0/96, SIIT
  if (zeros(b, 0, 12)) return is_disallowed_v4_at(b, kLast);  // ::/96, IPv4-compatible
  const bool nat64 = b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xFF && b[3] == 0x9B;
  if (nat64 && zeros(b, 4, 12)) return is_disallowed_v4_at(b, kLast);  // 64:ff9b::/96
  if (nat64 && b[4] == 0x00 && b[5] == 0x01) {
    // 64:ff9b:1::/48 holds translators of prefix length 48, 56, 64 or 96,
    // each with the IPv4 address in its own place and zeros in byte 8 and
    // after the address (RFC 6052). Every reading that fits counts.
    struct Place {
      std::array<int, 4> at;
      int zeros_from;
    };
    constexpr Place kPlaces[] = {{{6, 7, 9, 10}, 11}, {{7, 9, 10, 11}, 12}, {{9, 10, 11, 12}, 13}};
    const bool fitting_refused = b[8] == 0 && std::ranges::any_of(kPlaces, [&](const Place& p) {
                                   return zeros(b, p.zeros_from, 16) && is_disallowed_v4_at(b, p.at);
                                 });
    return fitting_refused || is_disallowed_v4_at(b, kLast);
  }
  if (b[0] == 0x20 && b[1] == 0x02) return is_disallowed_v4_at(b, {2, 3, 4, 5});  // 2002::/16, 6to4
  return false;
}

// The answer of `resolve` for `host`, or a timeout when none comes before
// `deadline`. The lookup runs on a thread of its own, left to finish alone
// when the deadline passes first; what it throws in time (out of memory) is
// thrown again here.
std::expected<std::vector<IpAddress>, platform::HttpError> resolve_before(const platform::HostResolver& resolve,
                                                                          const std::string& host, std::uint16_t port,
                                                                          Clock::time_point deadline) {
  using Answer = std::expected<std::vector<IpAddress>, platform::HttpError>;
  struct Pending {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Answer> answer;
    std::exception_ptr thrown;  // what the lookup threw instead of answering
  };
  auto pending = std::make_shared<Pending>();
  try {
    std::thread([pending, resolve, host, port] {
      std::optional<Answer> answer;
      std::exception_ptr thrown;
      try {
        answer.emplace(resolve(host, port));
      } catch (...) {
        thrown = std::current_exception();
      }
      const std::lock_guard lock(pending->mutex);
      pending->answer = std::move(answer);
      pending->thrown = thrown;
      pending->done.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(platform::HttpError{platform::HttpErrorKind::NameResolution, e.what(), {}});
  }
  std::unique_lock lock(pending->mutex);
  if (!pending->done.wait_until(lock, deadline, [&] { return pending->answer || pending->thrown; })) {
    return std::unexpected(
        platform::HttpError{platform::HttpErrorKind::Timeout, "no answer within the time limit", {}});
  }
  if (pending->thrown) std::rethrow_exception(pending->thrown);
  return std::move(*pending->answer);
}

// The quoted form of a text in messages.
std::string quoted(std::string_view text) { return model::describe_string(text).substr(7); }

}  // namespace

FetchNetwork FetchNetwork::system() { return FetchNetwork{.resolve = &platform::resolve_host, .also_allowed = {}}; }

GuardedFetcher::GuardedFetcher(std::map<std::string, std::string> overrides, bool offline)
    : GuardedFetcher(std::move(overrides), offline, FetchNetwork::system()) {}

GuardedFetcher::GuardedFetcher(std::map<std::string, std::string> overrides, bool offline, FetchNetwork network)
    : overrides(std::move(overrides)), offline(offline), network_(std::move(network)) {}

std::expected<std::string, std::string> GuardedFetcher::fetch(std::string_view url) {
  if (const auto supplied = overrides.find(std::string(url)); supplied != overrides.end()) return supplied->second;
  if (offline) return std::unexpected(fmt::format("not fetched: {} (--offline)", url));
  return fetch_from_network(url);
}

bool GuardedFetcher::refused(const IpAddress& address) const {
  return is_disallowed_address(address) &&
         std::ranges::find(network_.also_allowed, address) == network_.also_allowed.end();
}

std::expected<std::string, std::string> GuardedFetcher::fetch_from_network(std::string_view url) const {
  auto parsed = platform::Url::parse(url);
  if (!parsed) return std::unexpected(fmt::format("invalid URL {}: {}", url, platform::to_string(parsed.error())));
  if (parsed->scheme() != "https") return std::unexpected(fmt::format("refusing non-https URL {}", url));
  const std::string host(parsed->host());
  if (host.empty()) return std::unexpected(fmt::format("URL {} has no host", url));
  if (platform::is_ip_address_host(host)) return std::unexpected(fmt::format("refusing IP address host in {}", url));
  const std::uint16_t port = parsed->port().value_or(443);

  // The lookup and the transfer share one time limit.
  const Clock::time_point deadline = Clock::now() + network_.time_limit;
  auto addresses = resolve_before(network_.resolve, host, port, deadline);
  if (!addresses) {
    const auto& error = addresses.error();
    return std::unexpected(
        fmt::format("cannot resolve {}: {}", host, error.detail.empty() ? error.text() : error.detail));
  }
  if (addresses->empty()) return std::unexpected(fmt::format("{} has no addresses", host));
  for (const IpAddress& address : *addresses) {
    if (refused(address)) {
      return std::unexpected(fmt::format("{} resolves to disallowed address {}", host, address.to_string()));
    }
  }

  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) {
    return std::unexpected(
        fetch_error_message(url, {platform::HttpErrorKind::Timeout, "the time limit ran out", std::string(url)}));
  }
  platform::HttpRequest request{.url = *parsed};
  request.time_limit = left;
  request.pinned_hosts = {platform::PinnedHost{.host = host, .addresses = std::move(*addresses)}};
  request.proxy = platform::ProxyUse::None;
  request.body_cap = guarded_body_limit + 1;
  request.used_statuses = platform::http_success_statuses;
  auto response = platform::http_get(request);
  if (!response) {
    // Only a client that could not be set up at all is reported alone;
    // everything that fails once the transfer runs names the URL.
    if (response.error().kind == platform::HttpErrorKind::Setup) return std::unexpected(response.error().text());
    return std::unexpected(fetch_error_message(url, response.error()));
  }
  if (!response->status_used) {
    return std::unexpected(fmt::format("{} returned {}", url, platform::status_text(response->status)));
  }
  if (response->body_over_cap || response->body.size() > guarded_body_limit) {
    return std::unexpected(fmt::format("{} exceeds {} bytes", url, guarded_body_limit));
  }
  return std::move(response->body);
}

bool is_disallowed_address(const IpAddress& address) {
  return address.family == IpAddress::Family::V4 ? is_disallowed_v4(address.bytes.data())
                                                 : is_disallowed_v6(address.bytes);
}

std::expected<std::string, std::string> did_override_url(std::string_view did) {
  if (!did.starts_with("did:web:")) {
    return std::unexpected(fmt::format("{} is not a did:web DID", quoted(std::string_view(platform::shown_url(did)))));
  }
  auto url = validate::did_web_document_url(did);
  if (!url) {
    return std::unexpected(fmt::format("{} must be a root did:web DID with a lowercase domain",
                                       quoted(std::string_view(platform::shown_url(did)))));
  }
  return std::move(*url);
}

std::string fetch_error_message(std::string_view url, const platform::HttpError& error) {
  return fmt::format("cannot fetch {}: {}", url, error.text());
}

}  // namespace velmora::cli
