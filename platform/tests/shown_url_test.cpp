#include "velmora/platform/shown_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velmora::platform {
namespace {

// A text is masked where the URL reader finds a password in it, and only
// there: in the text as typed, whatever the reader skips or drops.
TEST(ShownUrl, HidesThePasswordWhereTheUrlReaderFindsIt) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      // Addresses with user information, as written.
      {"https://user:S3cretPw@host/p", "https://user:***@host/p"},
      {"https://user:se:cr@et@host:8443/p?q#f", "https://user:***@host:8443/p?q#f"},
      {"https://a@b:S3cretPw@host", "https://a@b:***@host"},
      {"https://:S3cretPw@host", "https://:***@host"},
      {"ftp://user:S3cretPw@host", "ftp://user:***@host"},
      {"http://user:S3cretPw@host?q", "http://user:***@host?q"},
      {"http://user:S3cretPw@host#f", "http://user:***@host#f"},
      {"http://user:S3cretPw@host\\x", "http://user:***@host\\x"},
      {"x://user:S3cretPw@host/p", "x://user:***@host/p"},
      {"https://user:S3c%72etPw@host", "https://user:***@host"},
      // Where the reader skips slashes, takes "\" for "/", needs none, or
      // reads the scheme in any case.
      {"https:///user:S3cretPw@nohost.invalid/c.json", "https:///user:***@nohost.invalid/c.json"},
      {"HTTPS:////user:S3cretPw@host/x", "HTTPS:////user:***@host/x"},
      {"https://\\user:S3cretPw@host/x", "https://\\user:***@host/x"},
      {"http:user:S3cretPw@host/x", "http:user:***@host/x"},
      // Bytes that the reader drops or replaces before it reads.
      {" \thttps://user:S3cretPw@host ", " \thttps://user:***@host "},
      {"https://us\ner:S3c\tretPw@host", "https://us\ner:***@host"},
      {"https://\xffuser:S3cretPw@host", "https://\xffuser:***@host"},
      // A password read before the reader refuses the host.
      {"https://user:S3cretPw@", "https://user:***@"},
      {"https://user:S3cretPw@bad host/x", "https://user:***@bad host/x"},
      // No password: none, an empty one, or ":" and "@" outside the
      // user information.
      {"https://user@host/p", "https://user@host/p"},
      {"https://user:@host/", "https://user:@host/"},
      {"https://host/a:b@c", "https://host/a:b@c"},
      {"file:///srv/a:b@c/c.json", "file:///srv/a:b@c/c.json"},
      {"file://user:S3cretPw@host/x", "file://user:S3cretPw@host/x"},
      {"foo:/user:S3cretPw@host", "foo:/user:S3cretPw@host"},
      // Names, identifiers and paths, which no scheme and "//" open.
      {"user:S3cretPw@nohost.invalid", "user:S3cretPw@nohost.invalid"},
      {"team:ops@corp", "team:ops@corp"},
      {"mailto:bob@example.org", "mailto:bob@example.org"},
      {"a:b@c/out.txt", "a:b@c/out.txt"},
      {"urn:x:a:b@c", "urn:x:a:b@c"},
      {"did:web:u:S3cretPw@nohost.invalid", "did:web:u:S3cretPw@nohost.invalid"},
      {"oci+layout:u:p@lay:x", "oci+layout:u:p@lay:x"},
      {"pkg:npm/left-pad@1.3.0", "pkg:npm/left-pad@1.3.0"},
      {"--output=user:S3cretPw@host", "--output=user:S3cretPw@host"},
      {"./a:b@c", "./a:b@c"},
      {"/srv/a:b@c", "/srv/a:b@c"},
      {"C:\\catalogs\\c.json", "C:\\catalogs\\c.json"},
      {"a@b:c", "a@b:c"},
      {"docs", "docs"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_url(c.in), c.out) << c.in;
  }
}

// A reference is read against the base it is resolved against.
TEST(ShownUrl, ReadsAReferenceAgainstItsBase) {
  const auto base = Url::parse("https://example.org/dir/c.json");
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(shown_url("//user:S3cretPw@host/x", &*base), "//user:***@host/x");
  EXPECT_EQ(shown_url("//user:S3cretPw@host/x"), "//user:S3cretPw@host/x");
  EXPECT_EQ(shown_url("sub/a:b@c.json", &*base), "sub/a:b@c.json");
}

// A piece that a message quotes hides what of it lies in the password of
// the whole text, wherever the piece stands there.
TEST(ShownUrl, APieceHidesWhatOverlapsThePasswordOfTheWhole) {
  const struct {
    std::string_view whole;
    std::string_view piece;
    std::string_view out;
  } cases[] = {
      {"https://user:S3c[retPw@host/x", "[retPw@host/x", "***@host/x"},
      {"https://user:S3c[retPw@host/x", "host/x", "host/x"},
      {"https://user:S3c[retPw@host/x", "user:S3c[retPw@h", "user:***@h"},
      {"https://user:S3c(retPw@host/x", "(retPw@host/x", "***@host/x"},
      // The piece stands both in the password and after it.
      {"https://u:ab@host/ab", "ab", "***"},
      {"https://u:abc@host/xab", "xab", "xab"},
      // No password in the whole: the piece as it is.
      {"user:S3c[retPw@host/x", "[retPw@host/x", "[retPw@host/x"},
      {"https://u:p@host", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_piece(c.whole, c.piece), c.out) << c.whole << " / " << c.piece;
  }
  // Work in proportion to the lengths, however the piece repeats.
  const std::string many(200000, 'a');
  const std::string whole = "https://u:" + many + "@h/" + many;
  EXPECT_EQ(shown_piece(whole, many.substr(0, 100000)), "***");
}

}  // namespace
}  // namespace velmora::platform

namespace velmora::platform {
namespace {

// A text that joins parts with ":" (a layout's folder and ref) hides every
// password that the URL reader finds in any part, wherever the join is.
TEST(ShownUrl, HidesThePasswordsOfEveryPartOfAJoinedText) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"u:p@lay:x", "u:p@lay:x"},
      {"/srv/lay:latest", "/srv/lay:latest"},
      {"https://u:S3cretPw@host/lay:latest", "https://u:***@host/lay:latest"},
      {"lay:https://u:S3cretPw@host", "lay:https://u:***@host"},
      {"lay:http:u:S3cretPw@host", "lay:http:u:***@host"},
      {"x://u:S3cretPw@host/lay:x://u:S3cretPw@host", "x://u:***@host/lay:x://u:***@host"},
      {"a:b:HTTPS:////u:S3cretPw@host", "a:b:HTTPS:////u:***@host"},
      {"lay: \thttps://u:S3cretPw@host", "lay: \thttps://u:***@host"},
      {"https://u:S3cretPw@host:x://v:0therPw@host/y", "https://u:***@host:x://v:***@host/y"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_without(c.in, find_passwords_of_parts(c.in)), c.out) << c.in;
  }
  // Many parts in one authority are read once: the first holds them all.
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "http:";
  EXPECT_EQ(shown_without(many + "u:pw@host", find_passwords_of_parts(many + "u:pw@host")), "http:http:***@host");
}

}  // namespace
}  // namespace velmora::platform
