#include "velmora/platform/shown_url.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace velmora::platform {
namespace {

TEST(ShownUrl, HidesThePasswordOfWhateverReadsAsAnAddress) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      // Addresses with a scheme.
      {"https://user:S3cretPw@host/p", "https://user:***@host/p"},
      {"https://user:se:cr@et@host:8443/p?q#f", "https://user:***@host:8443/p?q#f"},
      {"ftp://user:S3cretPw@host", "ftp://user:***@host"},
      {"http://user:S3cretPw@host?q", "http://user:***@host?q"},
      {"http://user:S3cretPw@host#f", "http://user:***@host#f"},
      {"http://user:S3cretPw@host\\x", "http://user:***@host\\x"},
      {"oci+layout:https://user:S3cretPw@host", "oci+layout:https://user:***@host"},
      // Bare addresses: a name, a scope, a source, a folder or a path that
      // reads as one.
      {"user:S3cretPw@nohost.invalid", "user:***@nohost.invalid"},
      {"user:S3cretPw@nohost.invalid/c.json", "user:***@nohost.invalid/c.json"},
      {"user:S3cret@Pw@host", "user:***@host"},
      {"user::@host", "user:***@host"},
      {"--output=user:S3cretPw@host", "--output=user:***@host"},
      {"user:S3cretPw@host/a://b", "user:***@host/a://b"},
      // No password: a user without one, an empty one.
      {"https://user@host/p", "https://user@host/p"},
      {"https://user:@host/", "https://user:@host/"},
      {"user@host", "user@host"},
      {"user:@host", "user:@host"},
      // Names and paths without "@".
      {"docs", "docs"},
      {"urn:velmora:local:1234abcd", "urn:velmora:local:1234abcd"},
      {"oci+layout:/srv/layout:latest", "oci+layout:/srv/layout:latest"},
      {"docs/catalog.json", "docs/catalog.json"},
      {"C:\\catalogs\\c.json", "C:\\catalogs\\c.json"},
      {"", ""},
      // Texts holding ':' and '@' elsewhere than in user information.
      {"https://host/a:b@c", "https://host/a:b@c"},
      {"file:///srv/a:b@c/c.json", "file:///srv/a:b@c/c.json"},
      {"./a:b@c", "./a:b@c"},
      {"/srv/a:b@c", "/srv/a:b@c"},
      {"docs/a:b@c", "docs/a:b@c"},
      {"a@b:c", "a@b:c"},
      {"pkg:npm/left-pad@1.3.0", "pkg:npm/left-pad@1.3.0"},
      {"a?b:c@d", "a?b:c@d"},
      {"a#b:c@d", "a#b:c@d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_url(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace velmora::platform
