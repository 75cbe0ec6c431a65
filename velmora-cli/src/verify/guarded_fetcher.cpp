#include "verify/guarded_fetcher.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "velmora/model/describe.hpp"
#include "velmora/platform/url.hpp"

namespace velmora::cli {
namespace {

using platform::IpAddress;

constexpr std::chrono::seconds kFetchTimeLimit{10};

// A refused IPv4 range: the first `bits` bits of `prefix`.
struct V4Range {
  std::uint8_t prefix[4];
  int bits;
};

constexpr V4Range kRefusedV4[] = {
    {{0, 0, 0, 0}, 32},         {{10, 0, 0, 0}, 8},      {{100, 64, 0, 0}, 10},      {{127, 0, 0, 0}, 8},
    {{169, 254, 0, 0}, 16},     {{172, 16, 0, 0}, 12},   {{192, 0, 2, 0}, 24},       {{192, 168, 0, 0}, 16},
    {{198, 51, 100, 0}, 24},    {{203, 0, 113, 0}, 24},  {{224, 0, 0, 0}, 4},        {{255, 255, 255, 255}, 32},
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

bool is_disallowed_v6(const std::array<std::uint8_t, 16>& b) {
  const bool upper_zero = std::all_of(b.begin(), b.begin() + 15, [](std::uint8_t x) { return x == 0; });
  if (upper_zero && b[15] <= 1) return true;                      // :: and ::1
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;         // fe80::/10
  if ((b[0] & 0xFE) == 0xFC) return true;                         // fc00::/7
  if (b[0] == 0xFF) return true;                                  // ff00::/8
  const bool mapped = std::all_of(b.begin(), b.begin() + 10, [](std::uint8_t x) { return x == 0; }) &&
                      b[10] == 0xFF && b[11] == 0xFF;             // ::ffff:0:0/96
  return mapped && is_disallowed_v4(b.data() + 12);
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
  return is_disallowed_address(address) && std::ranges::find(network_.also_allowed, address) ==
                                               network_.also_allowed.end();
}

std::expected<std::string, std::string> GuardedFetcher::fetch_from_network(std::string_view url) const {
  auto parsed = platform::Url::parse(url);
  if (!parsed) return std::unexpected(fmt::format("invalid URL {}: {}", url, platform::to_string(parsed.error())));
  if (parsed->scheme() != "https") return std::unexpected(fmt::format("refusing non-https URL {}", url));
  switch (parsed->host_kind()) {
    case platform::HostKind::none:
    case platform::HostKind::empty: return std::unexpected(fmt::format("URL {} has no host", url));
    case platform::HostKind::ipv4:
    case platform::HostKind::ipv6: return std::unexpected(fmt::format("refusing IP address host in {}", url));
    case platform::HostKind::domain:
    case platform::HostKind::opaque: break;
  }
  const std::string host(parsed->host());
  const std::uint16_t port = parsed->port().value_or(443);

  auto addresses = network_.resolve(host, port);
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

  platform::HttpRequest request{.url = *parsed};
  request.time_limit = kFetchTimeLimit;
  request.pinned_hosts = {platform::PinnedHost{.host = host, .addresses = std::move(*addresses)}};
  request.proxy = platform::ProxyUse::None;
  request.body_cap = guarded_body_limit + 1;
  auto response = platform::http_get(request);
  if (!response) {
    if (response.error().kind == platform::HttpErrorKind::Setup) return std::unexpected(response.error().text());
    return std::unexpected(fetch_error_message(url, response.error()));
  }
  if (response->status < 200 || response->status > 299) {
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
  constexpr std::string_view kPrefix = "did:web:";
  if (!did.starts_with(kPrefix)) return std::unexpected(fmt::format("{} is not a did:web DID", quoted(did)));
  const std::string_view domain = did.substr(kPrefix.size());
  const bool allowed_characters = std::ranges::all_of(domain, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
  if (domain.empty() || !allowed_characters || domain.ends_with('.') || IpAddress::parse(domain)) {
    return std::unexpected(fmt::format("{} must be a root did:web DID with a lowercase domain", quoted(did)));
  }
  return fmt::format("https://{}/.well-known/did.json", domain);
}

std::string fetch_error_message(std::string_view url, const platform::HttpError& error) {
  return fmt::format("cannot fetch {}: {}", url, error.text());
}

}  // namespace velmora::cli
