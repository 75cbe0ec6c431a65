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

TEST(ProxyFromEnvironment, NamesTheVariableThatGaveTheProxy) {
  const std::map<std::string, std::string> environment = {
      {"HTTPS_PROXY", "http://s:1"}, {"ALL_PROXY", "http://a:1"}, {"no_proxy", "x"}};
  const auto lookup = [&](const char* name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    return found == environment.end() ? std::nullopt : std::optional{found->second};
  };
  EXPECT_EQ(proxy_from_environment("https", lookup).variable, "HTTPS_PROXY");
  EXPECT_EQ(proxy_from_environment("http", lookup).variable, "ALL_PROXY");
  EXPECT_EQ(proxy_from_environment("http", [](const char*) { return std::nullopt; }).variable, "");
}

TEST(UnusableProxyReason, AcceptsWhatTheConnectionCanUse) {
  for (const std::string_view proxy :
       {"http://proxy:3128", "proxy:3128", "proxy", "HTTP://Proxy:1", "https://u:p@proxy:443", "socks://h:1080",
        "socks4://h:1", "socks4a://h:1", "socks5://u:p@h:1", "SOCKS5H://h", "http://u:p%40ss@h:1", "http://u@h:1",
        "http://[::1]:3128", "http://[fe80::1%25eth0]:3128", "http://[fe80::1%eth0]:3128", "http://127.0.0.1:",
        "http://proxy:3128/", "http://pr%6Fxy:1", "u:p@proxy:3128"}) {
    EXPECT_EQ(unusable_proxy_reason(proxy), std::nullopt) << proxy;
  }
}

TEST(UnusableProxyReason, SaysWhyAProxyCannotBeUsed) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"http://alice:pw@[::1", "invalid IPv6 address"},
      {"alice:pw@[::1", "invalid IPv6 address"},
      {"socks5://alice:pw@[::1", "invalid IPv6 address"},
      {"http://alice:pw@host:99999", "invalid port number"},
      {"http://alice:pw@host:8o", "invalid port number"},
      {"http://alice:p/w@host:1", "invalid port number"},
      {"http:host:1", "invalid port number"},
      {"http://alice:pw@", "empty host"},
      {"socks5://alice:pw@", "empty host"},
      {"socks5://:1080", "empty host"},
      {"http://alice:pw@:1", "empty host"},
      {"http://alice:pw@ho%00st", "invalid domain character"},
      {"http://alice:pw@1.2.3.256", "invalid IPv4 address"},
      {"http://alice:pw@ho st", "it holds a blank or a control character"},
      {"http://alice:pw@host ", "it holds a blank or a control character"},
      {"http://alice:p\tw@host", "it holds a blank or a control character"},
      {"http://alice:p\x7fw@host", "it holds a blank or a control character"},
      {"ftp://alice:pw@host", "unsupported scheme \"ftp\""},
      {"Gopher://host", "unsupported scheme \"Gopher\""},
      {"socks6://host", "unsupported scheme \"socks6\""},
      {"http://alice:p@w@host", "an '@' in its user name or password must be written \"%40\""},
      {"http://al@ice:pw@host", "an '@' in its user name or password must be written \"%40\""},
  };
  for (const auto& [proxy, reason] : cases) {
    EXPECT_EQ(unusable_proxy_reason(proxy), std::optional<std::string>{reason}) << proxy;
  }
}

TEST(ShownProxy, HidesEverythingThatMayBeThePassword) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"http://alice:S3cret@[::1", "http://alice:***@[::1"},
      {"alice:S3cret@[::1", "alice:***@[::1"},
      {"socks5h://alice:S3cret@host:1080", "socks5h://alice:***@host:1080"},
      {"http://alice:S3c%40ret@host", "http://alice:***@host"},
      {"http://alice:S3c@ret@host", "http://alice:***@host"},
      {"http://alice:S3c/ret@host", "http://alice:***@host"},
      {"http://alice:S3c?r#et@host", "http://alice:***@host"},
      {"http://al@ice:S3cret@host", "http://al@ice:***@host"},
      {"http://:S3cret@host", "http://:***@host"},
      {"alice:S3cret@host/x://y", "alice:***@host/x://y"},
      // Nothing to hide.
      {"http://alice@host:3128", "http://alice@host:3128"},
      {"http://alice:@host", "http://alice:@host"},
      {"http://host:3128", "http://host:3128"},
      {"host:3128", "host:3128"},
  };
  for (const auto& [proxy, shown] : cases) {
    EXPECT_EQ(shown_proxy(proxy), shown) << proxy;
  }
  EXPECT_EQ(proxy_password("http://alice:S3c@ret@host"), "S3c@ret");
  EXPECT_EQ(proxy_password("http://host:3128"), "");
}

}  // namespace
}  // namespace velmora::platform
