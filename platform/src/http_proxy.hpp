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

/// The process environment as an `EnvironmentLookup`.
std::optional<std::string> process_environment(const char* name);

}  // namespace velmora::platform
