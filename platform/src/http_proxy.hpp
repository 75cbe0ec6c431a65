#pragma once

// Which proxy a request takes when proxies come from the environment.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

/// The proxy for one request: an empty `proxy` means a direct connection;
/// `no_proxy` lists the hosts that bypass it, as the no_proxy variable does.
struct ProxyChoice {
  std::string proxy;
  std::string no_proxy;
  /// The variable that gave `proxy` ("https_proxy", "ALL_PROXY", ...);
  /// empty when there is no proxy.
  std::string_view variable{};

  friend bool operator==(const ProxyChoice&, const ProxyChoice&) = default;
};

/// Reads one environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

/// The proxy for a URL of this scheme ("http" or "https"): the scheme's own
/// variable (http_proxy or https_proxy), else all_proxy, each in lower case
/// first, then in upper case, and no_proxy likewise. Empty values count as
/// unset. Upper-case HTTP_PROXY is ignored when REQUEST_METHOD is set: in a
/// CGI program it would come from a request header.
ProxyChoice proxy_from_environment(std::string_view scheme, const EnvironmentLookup& lookup);

/// Why `proxy` cannot be used as a proxy; nothing when it can. A proxy is
/// "[scheme://][user[:password]@]host[:port][/...]" as a URL reads it, with
/// the scheme http (assumed when the text does not start with one and
/// "://"), https, socks, socks4, socks4a, socks5 or socks5h in either letter
/// case, and a host that is not empty; an IPv6 host may carry a zone
/// ("[fe80::1%25eth0]"). The text must hold no blank or control character,
/// and no '@' in its user name or password that is not written "%40".
std::optional<std::string> unusable_proxy_reason(std::string_view proxy);

/// The password of a proxy text as messages hide it: what lies between the
/// first ':' after the scheme's "://" (or after the start of a text without
/// a scheme) and the last '@'. For a text that is no URL this is wider than
/// what a URL parser reads as the password, so that a password holding '/',
/// '?', '#' or '@' stays hidden whole. Empty when there is none.
std::string_view proxy_password(std::string_view proxy);

/// `proxy` with its `proxy_password` replaced by "***", e.g.
/// "http://alice:***@[::1" for "http://alice:secret@[::1".
std::string shown_proxy(std::string_view proxy);

/// The process environment as an `EnvironmentLookup`.
std::optional<std::string> process_environment(const char* name);

}  // namespace velmora::platform
