// The URL, URI and reverse-DNS forms.

#include "patterns.hpp"

#include <gtest/gtest.h>

namespace velmora::validate {
namespace {

struct Case {
  std::string text;
  bool url, uri, reverse_dns;
};

// The rows show the URL form needs a scheme that starts with a letter, then "://" and an authority
// that is not empty and does not begin with '/', '?', '#' or Unicode white space; spaces later in
// the path are accepted. The URI form needs only a letter-led scheme, a colon and a non-empty rest
// with no white space at all.
TEST(Patterns, Table) {
  // Zero width space and the file separator count as ordinary characters here, while no-break,
  // ideographic, line and next-line separators count as white space. The reverse-DNS rows need two
  // or more letter-or-digit labels with inner hyphens only, no underscore, no empty label and no
  // trailing newline.
  const Case cases[] = {
      {"x://y", true, true, false},
      {"x://y/any path with spaces", true, false, false},
      {"https://velmora.org/extensions/policy-urls", true, true, false},
      {"a+b.c-d://h", true, true, false},
      {"x://é", true, true, false},
      {"x:/y", false, true, false},
      {"://y", false, false, false},
      {"1x://y", false, false, false},
      {"x:///y", false, true, false},
      {"x://?q", false, true, false},
      {"x://#f", false, true, false},
      {"x:// y", false, false, false},
      {"x://\xc2\xa0y", false, false, false},      // no-break space
      {"x://\xe3\x80\x80y", false, false, false},  // ideographic space
      {"x://\xe2\x80\x8by", true, true, false},    // zero width space is not white space
      {"x://\x1cy", true, true, false},            // nor is the file separator
      {"did:web:a", false, true, false},
      {"urn:x:1", false, true, false},
      {"a:", false, false, false},
      {"1a:b", false, false, false},
      {"a:b c", false, false, false},
      {"a:b\n", false, false, false},
      {"a:b\xe2\x80\xa8", false, false, false},  // line separator
      {"a:\xc2\x85", false, false, false},       // next line
      {"x:y", false, true, false},
      {"a.b", false, false, true},
      {"A.B", false, false, true},
      {"a-1.b2.c", false, false, true},
      {"org.velmora.x", false, false, true},
      {"a", false, false, false},
      {"a..b", false, false, false},
      {"-a.b", false, false, false},
      {"a-.b", false, false, false},
      {"a_b.c", false, false, false},
      {"a.b.", false, false, false},
      {".a.b", false, false, false},
      {"a.b\n", false, false, false},
      {"", false, false, false},
  };
  // Streaming the text names the failing row, and EXPECT_EQ does not stop the loop, so all three
  // matchers are checked on every row.
  for (const Case& c : cases) {
    EXPECT_EQ(matches_url_pattern(c.text), c.url) << c.text;
    EXPECT_EQ(matches_uri_pattern(c.text), c.uri) << c.text;
    EXPECT_EQ(matches_reverse_dns_pattern(c.text), c.reverse_dns) << c.text;
  }
}

}  // namespace
}  // namespace velmora::validate
