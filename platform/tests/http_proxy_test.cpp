#include "http_proxy.hpp"

#include <gtest/gtest.h>

#include <map>

namespace velmora::platform {
namespace {

struct ProxyCase {
  std::map<std::string, std::string> environment;
  std::string_view scheme;
  ProxyChoice expected;
};

TEST(ProxyFromEnvironment, PicksTheSchemesVariableThenAllProxy) {
  const ProxyCase cases[] = {
      {{}, "http", {"", ""}},
      {{{"http_proxy", "http://p:1"}}, "http", {"http://p:1", ""}},
      {{{"HTTP_PROXY", "http://p:2"}}, "http", {"http://p:2", ""}},
      {{{"http_proxy", "http://lower"}, {"HTTP_PROXY", "http://upper"}}, "http", {"http://lower", ""}},
      {{{"http_proxy", "http://p:1"}}, "https", {"", ""}},
      {{{"https_proxy", "http://s:1"}}, "https", {"http://s:1", ""}},
      {{{"HTTPS_PROXY", "http://s:2"}}, "https", {"http://s:2", ""}},
      {{{"ALL_PROXY", "socks5://a:1"}}, "https", {"socks5://a:1", ""}},
      {{{"all_proxy", "http://a:1"}, {"http_proxy", "http://p:1"}}, "http", {"http://p:1", ""}},
      {{{"http_proxy", ""}, {"all_proxy", "http://a:1"}}, "http", {"http://a:1", ""}},
      {{{"http_proxy", "http://p:1"}, {"NO_PROXY", "localhost,.internal"}},
       "http",
       {"http://p:1", "localhost,.internal"}},
      {{{"no_proxy", "*"}, {"NO_PROXY", "other"}}, "http", {"", "*"}},
      // In a CGI program HTTP_PROXY comes from the client's Proxy header.
      {{{"HTTP_PROXY", "http://evil:1"}, {"REQUEST_METHOD", "GET"}}, "http", {"", ""}},
      {{{"http_proxy", "http://p:1"}, {"REQUEST_METHOD", "GET"}}, "http", {"http://p:1", ""}},
  };
  for (const auto& c : cases) {
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? std::nullopt : std::optional{found->second};
    };
    const ProxyChoice choice = proxy_from_environment(c.scheme, lookup);
    EXPECT_EQ(choice.proxy, c.expected.proxy) << c.scheme << " " << c.environment.size();
    EXPECT_EQ(choice.no_proxy, c.expected.no_proxy) << c.scheme << " " << c.environment.size();
  }
}

}  // namespace
}  // namespace velmora::platform
