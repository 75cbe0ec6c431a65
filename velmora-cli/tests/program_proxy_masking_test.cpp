// The password of a proxy from the environment never reaches the screen,
// whatever is wrong with the proxy and whatever the HTTP library says about
// it: the commands that read the web show it as "***", as they show the
// password of the URL they read.

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "catalog/registry_fixture.hpp"

namespace velmora::cli::testing {
namespace {

// Every proxy below holds this in its password, and every URL read holds
// the second one in its own.
constexpr std::string_view kProxySecret = "S3cret";
constexpr std::string_view kUrlSecret = "T4rget";

// The variables a proxy is taken from, and the scheme of the URLs each one
// serves.
const std::pair<std::string, std::string> kVariables[] = {
    {"https_proxy", "https"}, {"HTTPS_PROXY", "https"}, {"ALL_PROXY", "https"},
    {"all_proxy", "https"},   {"http_proxy", "http"},   {"HTTP_PROXY", "http"},
};

// A catalog URL of this scheme that no server answers, with a password.
std::string target(std::string_view scheme) { return fmt::format("{}://bob:{}@127.0.0.1:9/c.json", scheme, kUrlSecret); }

// The commands that read a catalog from the web.
std::vector<std::vector<std::string>> commands(const std::string& url) {
  return {{"catalog", "add", "x", url}, {"pull", "-s", url, "urn:x"}, {"show", "-s", url, "urn:x"}};
}

TEST(ProgramProxyMasking, NoMessageShowsThePasswordOfAProxy) {
  const std::string proxies[] = {
      "http://alice:S3cretPW@[::1",            // an unbalanced bracket
      "http://alice:S3cretPW@host:99999",      // a port out of range
      "http://alice:S3cretPW@",                // an empty host
      "http://alice:S3cretPW@ho st",           // a blank in the host
      "ftp://alice:S3cretPW@host",             // a scheme no proxy has
      "http://alice:S3cret%40PW@[::1",         // percent-escapes in the password
      "http://alice:S3cret@PW@127.0.0.1:9",    // an '@' in the password
      "http://alice:S3cret/PW@127.0.0.1:9",    // a '/' in the password
      "alice:S3cretPW@[::1",                   // no scheme
      "socks5://alice:S3cretPW@[::1",          // socks
      "socks5h://alice:S3cretPW@",             //
      "http://alice:S3cretPW@127.0.0.1:9\\x",  // what only the HTTP library refuses
      "http://alice:S3cretPW@127.0.0.1:9",     // a proxy that does not answer
      "socks5://alice:S3cretPW@127.0.0.1:9",   //
  };
  // Each proxy with each command, and each variable with each command: the
  // variable turns with the proxy and the command. (Every proxy with every
  // variable and every command would run the program six times as often
  // for no path that these runs do not take.) Only catalog add of an https
  // URL shows why a request failed: each proxy meets it.
  RegistryFolder folder;
  for (std::size_t shape = 0; shape < std::size(proxies); ++shape) {
    for (std::size_t command = 0; command < 3; ++command) {
      std::vector<std::pair<std::string, std::string>> picks = {
          kVariables[(shape + command) % std::size(kVariables)]};
      if (command == 0 && picks.front().second != "https") picks.push_back(kVariables[0]);
      for (const auto& [variable, scheme] : picks) {
        const std::vector<std::string> args = commands(target(scheme))[command];
        SCOPED_TRACE(fmt::format("{}='{}' velmora {}", variable, proxies[shape], fmt::join(args, " ")));
        const ProgramResult result = folder.run(args, {{variable, proxies[shape]}});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err, "");
        for (const std::string_view secret : {kProxySecret, kUrlSecret}) {
          EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
          EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
        }
      }
    }
  }
  EXPECT_FALSE(folder.has_registry_file("catalog.json"));
}

// A password that is also a word or a digit of a message is hidden only
// where it stands as a password: each whole output is the one that a
// password found nowhere in it gives.
TEST(ProgramProxyMasking, ChangesAMessageOnlyWhereAPasswordStands) {
  const std::string passwords[] = {"proxy", "a", "p", "host", "port", "to", "0", "9"};
  const std::string reference = "Zq7Xw";
  // Where a password stands, in failures that need no name resolved: a
  // proxy that refuses connections, a proxy that the library refuses in
  // words quoting it, and a URL whose server refuses connections.
  struct Shape {
    std::string proxy;  // the proxy's text with "{}" for the password; empty: none
    std::string url;
  };
  const Shape shapes[] = {
      {"http://user:{}@127.0.0.1:9", "https://catalog.test/c.json"},
      {"http://user:{}@127.0.0.1:9\\x", "https://catalog.test/c.json"},
      {"", "https://user:{}@127.0.0.1:9/c.json"},
  };
  // The library's message tells how long a connection took.
  const auto without_times = [](const std::string& text) {
    static const std::regex took{"after [0-9]+ ms"};
    return std::regex_replace(text, took, "after <n> ms");
  };
  RegistryFolder folder;
  const auto run = [&](const Shape& shape, std::size_t command, const std::string& password) {
    const std::string url = fmt::format(fmt::runtime(shape.url), password);
    std::vector<std::pair<std::string, std::string>> env;
    if (!shape.proxy.empty()) env.emplace_back("https_proxy", fmt::format(fmt::runtime(shape.proxy), password));
    ProgramResult result = folder.run(commands(url)[command], env);
    result.out = without_times(result.out);
    result.err = without_times(result.err);
    return result;
  };
  std::map<std::pair<std::size_t, std::size_t>, ProgramResult> references;
  const auto check = [&](std::size_t shape, std::size_t command, const std::string& password) {
    SCOPED_TRACE(fmt::format("password \"{}\", shape {}, command {}", password, shape, command));
    auto [expected, added] = references.try_emplace({shape, command});
    if (added) expected->second = run(shapes[shape], command, reference);
    const ProgramResult result = run(shapes[shape], command, password);
    EXPECT_EQ(result.out, expected->second.out);
    EXPECT_EQ(result.err, expected->second.err);
    EXPECT_EQ(result.status, expected->second.status);
  };
  // Only catalog add shows the library's messages: it meets every password
  // in every shape. Pull and show take each password once, in turn.
  for (std::size_t i = 0; i < std::size(passwords); ++i) {
    for (std::size_t shape = 0; shape < std::size(shapes); ++shape) check(shape, 0, passwords[i]);
    check(i % std::size(shapes), 1 + i % 2, passwords[i]);
  }
}

TEST(ProgramProxyMasking, SaysWhyAProxyCannotBeUsed) {
  RegistryFolder folder;
  const std::string url = target("https");
  const std::string shown_url = "https://bob:***@127.0.0.1:9";
  const auto add_failure = [&](std::string_view because) {
    return fmt::format(
        "error: no Velmora found for \"{0}/c.json\"\n"
        "  {0}/c.json (direct): error sending request: connection failed: {1}\n"
        "  {0}/.well-known/velmora.json (well-known): error sending request: connection failed: {1}\n",
        shown_url, because);
  };
  const std::string request_failure = "error: error sending request for url (" + shown_url + "/c.json)\n";
  struct Case {
    std::pair<std::string, std::string> proxy;
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"https_proxy", "http://alice:S3cretPW@[::1"},
       {"catalog", "add", "x", url},
       "Fetching catalog from " + shown_url + "/c.json...\n",
       add_failure("the proxy \"http://alice:***@[::1\" of https_proxy cannot be used: invalid IPv6 address")},
      {{"ALL_PROXY", "ftp://alice:S3cretPW@host"},
       {"catalog", "add", "x", url},
       "Fetching catalog from " + shown_url + "/c.json...\n",
       add_failure("the proxy \"ftp://alice:***@host\" of ALL_PROXY cannot be used: unsupported scheme \"ftp\"")},
      {{"HTTPS_PROXY", "alice:S3cret@PW@[::1"},
       {"catalog", "add", "x", url},
       "Fetching catalog from " + shown_url + "/c.json...\n",
       add_failure("the proxy \"alice:***@[::1\" of HTTPS_PROXY cannot be used: an '@' in its user name or password "
                   "must be written \"%40\"")},
      {{"https_proxy", "http://alice:S3cretPW@[::1"}, {"pull", "-s", url, "urn:x"}, "", request_failure},
      {{"https_proxy", "http://alice:S3cretPW@[::1"}, {"show", "-s", url, "urn:x"}, "", request_failure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}='{}' velmora {}", c.proxy.first, c.proxy.second, fmt::join(c.args, " ")));
    const ProgramResult result = folder.run(c.args, {c.proxy});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
  }
}

}  // namespace
}  // namespace velmora::cli::testing
