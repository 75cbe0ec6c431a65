#include "http_secrets.hpp"

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(SecretsOf, TakesBothPasswordsAsWrittenAndDecoded) {
  const struct {
    std::string url;
    std::string proxy;
    std::vector<std::string> expected;
  } cases[] = {
      {"https://h/c.json", "", {}},
      {"https://u@h/c.json", "http://alice@127.0.0.1:9", {}},
      {"https://u:p%2Fw@h/c.json", "http://alice:S3c%40ret@127.0.0.1:9", {"p%2Fw", "p/w", "S3c%40ret", "S3c@ret"}},
      {"https://h/c.json", "alice:S3cret@PW@[::1", {"S3cret@PW"}},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(secrets_of(*url, c.proxy), c.expected) << c.url << " " << c.proxy;
  }
}

TEST(WithoutSecrets, HidesAPasswordOnlyWhereItStandsAsOne) {
  const std::string refused = "Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server";
  const struct {
    std::string message;
    std::vector<std::string> secrets;
    bool cut;
    std::string expected;
  } cases[] = {
      // Passwords that are also words or digits of the message.
      {"Could not resolve proxy: proxy.invalid", {"proxy"}, false, "Could not resolve proxy: proxy.invalid"},
      {"Could not resolve host: nohost.invalid", {"host"}, false, "Could not resolve host: nohost.invalid"},
      {refused, {"port", "to", "a", "p", "0", "9"}, false, refused},
      {refused, {"0", "9", "a"}, true, refused},
      {"Unsupported proxy syntax in 'http://user:proxy@127.0.0.1:9\\x'",
       {"proxy"},
       false,
       "Unsupported proxy syntax in 'http://user:***@127.0.0.1:9\\x'"},
      {"Unsupported proxy syntax in 'http://user:0@127.0.0.1:9\\x'",
       {"0"},
       false,
       "Unsupported proxy syntax in 'http://user:***@127.0.0.1:9\\x'"},
      // Passwords holding '@', ':' or '/', an empty user name, two addresses.
      {"in 'http://alice:S3cret@PW@127.0.0.1:9'", {"S3cret", "S3cret@PW"}, false, "in 'http://alice:***@127.0.0.1:9'"},
      {"in 'http://alice:a:b@h'", {"a:b"}, false, "in 'http://alice:***@h'"},
      {"in 'http://alice:S3c/ret@h'", {"S3c%2Fret", "S3c/ret"}, false, "in 'http://alice:***@h'"},
      {"in 'http://:pw@h'", {"pw"}, false, "in 'http://:***@h'"},
      {"from 'http://a:pw@h:1' to 'http://b:pw@h:2'", {"pw"}, false, "from 'http://a:***@h:1' to 'http://b:***@h:2'"},
      // Not followed by the '@' of user information.
      {"in 'http://h:9/p@q'", {"9"}, false, "in 'http://h:9/p@q'"},
      {"in 'http://alice:S3cret'", {"S3cret"}, false, "in 'http://alice:S3cret'"},
      // Cut at the end of the buffer inside a password, or before its '@'.
      {"in 'http://alice:S3c", {"S3cret"}, true, "in 'http://alice:***"},
      {"in 'http://alice:S3cret", {"S3cret"}, true, "in 'http://alice:***"},
      {"in 'http://alice:a:b", {"a:b:c"}, true, "in 'http://alice:***"},
      {"in 'http://alice:pw@h:1' or 'http://alice:p", {"pw"}, true, "in 'http://alice:***@h:1' or 'http://alice:***"},
      {"in 'http://alice:S3x", {"S3cret"}, true, "in 'http://alice:S3x"},
      {"in 'http://alice:", {"S3cret"}, true, "in 'http://alice:"},
      {"", {"S3cret"}, true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(without_secrets(c.message, c.secrets, c.cut), c.expected) << c.message << (c.cut ? " (cut)" : "");
  }
}

}  // namespace
}  // namespace velmora::platform
