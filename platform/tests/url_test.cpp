/*
 * Runs the shared tables of URL cases and error cases through parsing, or through joining against
 * a base when the case has one. For each accepted URL it compares href, host, port, pathname and
 * origin, and checks that the normalised href parses back to the same text. It also covers
 * dot-segment inputs in schemes that are not special.
 */
#include "velmora/platform/url.hpp"

#include <gtest/gtest.h>

#include "url_cases.hpp"

namespace velmora::platform {
namespace {

// An empty base text means the input is parsed alone. A base that fails to parse returns its own
// error, so an error case can fail on its base rather than on its input.
std::expected<Url, UrlError> parse_case(std::string_view input, std::string_view base_text) {
  if (base_text.empty()) {
    return Url::parse(input);
  }
  auto base = Url::parse(base_text);
  if (!base) {
    return std::unexpected(base.error());
  }
  return base->join(input);
}

TEST(Url, TableOfUrls) {
  for (const UrlCase& c : url_cases()) {
    SCOPED_TRACE(testing::Message() << "input \"" << c.input << "\" base \"" << c.base << "\"");
    auto url = parse_case(c.input, c.base);
    ASSERT_TRUE(url.has_value()) << to_string(url.error());
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->host(), c.host);
    // An absent port is compared as an empty string, so a table entry of "" means the URL keeps no
    // port, for example when the written port is the scheme's default.
    EXPECT_EQ(url->port() ? std::to_string(*url->port()) : "", c.port);
    EXPECT_EQ(url->pathname(), c.pathname);
    EXPECT_EQ(url->origin(), c.origin);
    // The normalised text parses to itself.
    auto again = Url::parse(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), url->href());
  }
}

TEST(Url, TableOfErrors) {
  for (const UrlErrorCase& c : url_error_cases()) {
    SCOPED_TRACE(testing::Message() << "input \"" << c.input << "\" base \"" << c.base << "\"");
    auto url = parse_case(c.input, c.base);
    // The failure message reads url->href() only when the assertion fails, which is exactly when
    // url holds a value.
    ASSERT_FALSE(url.has_value()) << url->href();
    EXPECT_EQ(url.error(), c.error);
  }
}

// Dot segments that some Node versions leave in place or drop entirely.
TEST(Url, DotSegmentsWhereNodeDeparts) {
  // Worked trace for the file case: the path "/u:p@h:21/%2e/%2E%2e/x" treats "%2e" as "." and
  // "%2E%2e" as "..". The ".." removes "u:p@h:21", which leaves "/x". In the foo case, ".." at the
  // root stays at "/".
  const struct {
    std::string_view input;
    std::string_view href;
  } cases[] = {
      {"foo://h/..", "foo://h/"},
      {"foo://h/..?q", "foo://h/?q"},
      {"mailto:////.:1/..?q", "mailto:////?q"},
      {"javascript:////.:1/a/./b/../c", "javascript:////.:1/a/c"},
      {"file:///u:p@h:21/%2e/%2E%2e/x", "file:///x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = Url::parse(c.input);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c.href);
  }
}

}  // namespace
}  // namespace velmora::platform
