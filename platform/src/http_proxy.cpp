#include "http_proxy.hpp"

#include <cstdlib>
#include <initializer_list>

namespace velmora::platform {
namespace {

std::string first_set(const EnvironmentLookup& lookup, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = lookup(name); value && !value->empty()) {
      return *value;
    }
  }
  return {};
}

}  // namespace

ProxyChoice proxy_from_environment(std::string_view scheme, const EnvironmentLookup& lookup) {
  ProxyChoice choice;
  if (scheme == "https") {
    choice.proxy = first_set(lookup, {"https_proxy", "HTTPS_PROXY"});
  } else if (scheme == "http") {
    const bool cgi = lookup("REQUEST_METHOD").has_value();
    choice.proxy = cgi ? first_set(lookup, {"http_proxy"}) : first_set(lookup, {"http_proxy", "HTTP_PROXY"});
  }
  if (choice.proxy.empty()) {
    choice.proxy = first_set(lookup, {"all_proxy", "ALL_PROXY"});
  }
  choice.no_proxy = first_set(lookup, {"no_proxy", "NO_PROXY"});
  return choice;
}

std::optional<std::string> process_environment(const char* name) {
  if (const char* value = std::getenv(name)) {
    return std::string{value};
  }
  return std::nullopt;
}

}  // namespace velmora::platform
