// Conversion between file URLs and local paths.

#include <gtest/gtest.h>

#include "velmora/platform/url.hpp"

namespace velmora::platform {
namespace {

TEST(UrlFile, PathToUrl) {
  const struct {
    std::string_view path;
    std::string_view href;
  } cases[] = {
      {"/home/u/catalog.json", "file:///home/u/catalog.json"},
      {"/", "file:///"},
      {"/tmp/a b/\xC3\xBC#?%.json", "file:///tmp/a%20b/%C3%BC%23%3F%25.json"},
      {"/a/./b/../c/", "file:///a/c/"},
      {"/x/\"<>`{}^|;=@[]:~", "file:///x/%22%3C%3E%60%7B%7D%5E|;=@[]:~"},
      {"/back\\slash", "file:///back%5Cslash"},
      {"/C:/x", "file:///C:/x"},
      {"/C|/x", "file:///C%7C/x"},
      {"/tab\there", "file:///tab%09here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto url = path_to_file_url(std::filesystem::path(c.path));
    ASSERT_TRUE(url.has_value()) << to_string(url.error());
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(UrlFile, RelativePathIsMadeAbsolute) {
  const std::filesystem::path current = std::filesystem::current_path();
  auto relative = path_to_file_url("sub/../catalog.json");
  auto absolute = path_to_file_url(current / "catalog.json");
  ASSERT_TRUE(relative.has_value());
  ASSERT_TRUE(absolute.has_value());
  EXPECT_EQ(relative->href(), absolute->href());
  EXPECT_TRUE(relative->href().starts_with("file:///"));
}

TEST(UrlFile, PathNotUtf8) { EXPECT_EQ(path_to_file_url("/a\xFF").error(), UrlError::path_not_utf8); }

TEST(UrlFile, UrlToPath) {
  const struct {
    std::string_view href;
    std::string_view path;
  } cases[] = {
      {"file:///home/u/x%20y.json", "/home/u/x y.json"},
      {"file://localhost/etc/hosts", "/etc/hosts"},
      {"file://LOCALHOST/etc/hosts", "/etc/hosts"},
      {"file:///C:/x", "/C:/x"},
      {"file:///tmp/x?q#f", "/tmp/x"},
      {"file:///tmp//x/", "/tmp//x/"},
      {"file:", "/"},
      {"file:///%C3%BC%25", "/\xC3\xBC%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.href);
    auto url = Url::parse(c.href);
    ASSERT_TRUE(url.has_value());
    auto path = file_url_to_path(*url);
    ASSERT_TRUE(path.has_value()) << to_string(path.error());
    EXPECT_EQ(path->native(), c.path);
  }
}

TEST(UrlFile, UrlToPathRefusals) {
  const struct {
    std::string_view href;
    UrlError error;
  } cases[] = {
      {"https://h/x", UrlError::not_file_url},        {"file://server/share/x", UrlError::remote_file_host},
      {"file:///a%2Fb", UrlError::encoded_separator}, {"file:///a%00b", UrlError::nul_in_path},
      {"file:///a%FFb", UrlError::path_not_utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.href);
    auto path = file_url_to_path(*Url::parse(c.href));
    ASSERT_FALSE(path.has_value());
    EXPECT_EQ(path.error(), c.error);
  }
}

TEST(UrlFile, RoundTrip) {
  for (std::string_view path : {"/home/u/catalog.json", "/tmp/a b/\xC3\xBC#?%25.json", "/C|/x", "/back\\slash",
                                "/x/\"<>`{}^|;=@[]:~", "/dir/"}) {
    SCOPED_TRACE(path);
    auto url = path_to_file_url(std::filesystem::path(path));
    ASSERT_TRUE(url.has_value());
    auto back = file_url_to_path(*url);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->native(), path);
  }
}

}  // namespace
}  // namespace velmora::platform
