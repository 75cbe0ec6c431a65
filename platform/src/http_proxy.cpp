/*
 * Picks a request's proxy from environment variables, judges whether a proxy text is usable, and
 * masks its password for display. proxy_from_environment reads through an injected lookup, so
 * process_environment or another function can supply the values. unusable_proxy_reason checks the
 * characters and scheme itself, finds the host after any user information, strips an IPv6 zone and
 * leaves the rest to Url::parse. proxy_password and shown_proxy both start from authority_start,
 * so the part hidden is the part this file reads as the password.
 */
#include "http_proxy.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>

#include <fmt/format.h>

#include "velmora/platform/unicode.hpp"
#include "velmora/platform/url.hpp"

namespace velmora::platform {
namespace {

// name is empty when no variable was set.
struct SetVariable {
  std::string value;
  std::string_view name;
};

SetVariable first_set(const EnvironmentLookup& lookup, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // A variable set to an empty value is passed over, as if unset.
    if (auto value = lookup(name); value && !value->empty()) {
      return {std::move(*value), name};
    }
  }
  return {};
}

// The schemes a proxy may have, in lower case.
constexpr std::array<std::string_view, 7> proxy_schemes = {"http",   "https",   "socks",  "socks4",
                                                           "socks4a", "socks5", "socks5h"};

// The length of the scheme that `text` starts with, followed by "://"; 0
// when it starts with none.
std::size_t scheme_length(std::string_view text) {
  if (text.empty() || !is_ascii_alpha(text.front())) return 0;
  const auto end = std::ranges::find_if_not(text, [](char c) {
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
  });
  const auto length = static_cast<std::size_t>(end - text.begin());
  return text.substr(length).starts_with("://") ? length : 0;
}

// Where the authority of `text` starts: after the scheme's "://", or at 0.
std::size_t authority_start(std::string_view text) {
  const std::size_t scheme = scheme_length(text);
  return scheme == 0 ? 0 : scheme + 3;
}

// `url` without the zone of a bracketed IPv6 host ("%25eth0" or "%eth0"),
// which the proxy's connection understands and a URL does not. The host
// starts at `host`, after the user information.
std::string without_ipv6_zone(std::string url, std::size_t host) {
  if (url.compare(host, 1, "[") != 0) return url;
  const std::size_t close = url.find(']', host);
  const std::size_t percent = url.find('%', host);
  if (close != std::string::npos && percent < close) url.erase(percent, close - percent);
  return url;
}

}  // namespace

ProxyChoice proxy_from_environment(std::string_view scheme, const EnvironmentLookup& lookup) {
  SetVariable proxy;
  if (scheme == "https") {
    proxy = first_set(lookup, {"https_proxy", "HTTPS_PROXY"});
  } else if (scheme == "http") {
    // Any value of REQUEST_METHOD counts, even an empty one.
    const bool cgi = lookup("REQUEST_METHOD").has_value();
    proxy = cgi ? first_set(lookup, {"http_proxy"}) : first_set(lookup, {"http_proxy", "HTTP_PROXY"});
  }
  // Reached also for every scheme other than http and https.
  if (proxy.value.empty()) {
    proxy = first_set(lookup, {"all_proxy", "ALL_PROXY"});
  }
  // no_proxy is read even when there is no proxy.
  return ProxyChoice{.proxy = std::move(proxy.value),
                     .no_proxy = first_set(lookup, {"no_proxy", "NO_PROXY"}).value,
                     .variable = proxy.name};
}

std::optional<std::string> unusable_proxy_reason(std::string_view proxy) {
  // Compares as unsigned, so bytes from 0x80 up pass, while the space and every control byte fail.
  if (std::ranges::any_of(proxy, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
    return "it holds a blank or a control character";
  }
  const std::size_t scheme = scheme_length(proxy);
  std::string url = scheme == 0 ? fmt::format("http://{}", proxy) : std::string{proxy};
  // Taken from the text as written; it is empty when there is no scheme, and the scheme check is
  // then skipped.
  const std::string_view written_scheme = proxy.substr(0, scheme);
  if (scheme != 0 && std::ranges::none_of(proxy_schemes, [&](std::string_view known) {
        return equal_ignoring_ascii_case(known, written_scheme);
      })) {
    return fmt::format("unsupported scheme \"{}\"", written_scheme);
  }
  const std::size_t start = authority_start(url);
  // The authority runs to the first '/', '\\', '?' or '#' after it, or to the end of the URL.
  const std::string_view authority = std::string_view{url}.substr(start, url.find_first_of("/\\?#", start) - start);
  if (std::ranges::count(authority, '@') > 1) {
    return "an '@' in its user name or password must be written \"%40\"";
  }
  const std::size_t at = authority.find('@');
  const std::size_t host = start + (at == std::string_view::npos ? 0 : at + 1);
  const auto parsed = Url::parse(without_ipv6_zone(std::move(url), host));
  if (!parsed) {
    return std::string{to_string(parsed.error())};
  }
  // The host must not be empty, even when Url::parse accepts the URL.
  if (parsed->host().empty()) {
    return std::string{to_string(UrlError::empty_host)};
  }
  return std::nullopt;
}

std::string_view proxy_password(std::string_view proxy) {
  const std::size_t start = authority_start(proxy);
  const std::size_t at = proxy.rfind('@');
  if (at == std::string_view::npos || at < start) return {};
  // Searching only before the '@' keeps a ':' of a port out of the password.
  const std::size_t colon = proxy.substr(0, at).find(':', start);
  if (colon == std::string_view::npos) return {};
  return proxy.substr(colon + 1, at - colon - 1);
}

std::string shown_proxy(std::string_view proxy) {
  const std::string_view password = proxy_password(proxy);
  if (password.empty()) return std::string{proxy};
  const auto offset = static_cast<std::size_t>(password.data() - proxy.data());
  return fmt::format("{}***{}", proxy.substr(0, offset), proxy.substr(offset + password.size()));
}

std::optional<std::string> process_environment(const char* name) {
  // A variable set to an empty value gives an empty string, not nothing.
  if (const char* value = std::getenv(name)) {
    return std::string{value};
  }
  return std::nullopt;
}

}  // namespace velmora::platform
