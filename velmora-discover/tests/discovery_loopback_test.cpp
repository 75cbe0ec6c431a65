// Discovery end to end: the program's fetcher and client against the
// loopback https server.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "support/test_site.hpp"
#include "velmora/discover/catalog_source.hpp"
#include "velmora/discover/discovery.hpp"

namespace velmora::discover {
namespace {

using namespace std::chrono_literals;
using testing::redirect_chain;
using testing::test_site;
using testing::write_site_file;

// value() throws on text that does not parse, so a mistyped URL fails the test at once.
platform::Url url(std::string_view text) { return platform::Url::parse(text).value(); }

std::string https(std::string_view path) { return test_site().https_url(path); }

// A file of the served folder for the length of one test.
class ScopedSiteFile {
 public:
  // The file is written when the object is made and removed from the served folder when it goes
  // out of scope.
  ScopedSiteFile(std::string name, std::string_view content) : name_{std::move(name)} {
    write_site_file(name_, content);
  }
  ~ScopedSiteFile() { std::filesystem::remove(test_site().site_folder() / name_); }

 private:
  std::string name_;
};

TEST(DiscoveryFetcher, KeepsWhatDiscoveryNeedsOfAResponse) {
  write_site_file("fetch/typed.json", "{}");
  // The first Content-Type holds UTF-8 bytes and is skipped, so the first usable one is kept
  // rather than the last. The Link line with UTF-8 bytes is dropped, and the tab before rel is
  // kept verbatim.
  write_site_file("fetch/typed.json.http",
                  "@status 404\n"
                  "Content-Type: text/caf\xc3\xa9\n"
                  "Content-Type: text/html; charset=utf-8\n"
                  "Content-Type: text/plain\n"
                  "Link: <a>; rel=velmora\n"
                  "Link: <caf\xc3\xa9>; rel=velmora\n"
                  "Link: <b>;\trel=\"x velmora\"\n");
  HttpDiscoveryFetcher fetcher{build_http_client()};
  // The request starts at the plain http server and is redirected to https, so the recorded URL is
  // the https one.
  const auto fetched = fetcher.fetch(url(test_site().http_url("/redirect?to=" + https("/fetch/typed.json"))));
  ASSERT_TRUE(fetched.has_value()) << fetched.error();
  EXPECT_EQ(fetched->status, 404);
  EXPECT_EQ(fetched->url.href(), https("/fetch/typed.json"));
  EXPECT_EQ(fetched->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(fetched->link_values, (std::vector<std::string>{"<a>; rel=velmora", "<b>;\trel=\"x velmora\""}));
  // Discovery uses only the body of a 2xx answer.
  EXPECT_EQ(fetched->body, "");
}

// The body of an answer that discovery does not use (a redirect without a
// target, a status outside 100-599) is never kept: only its status counts.
TEST(DiscoveryFetcher, KeepsNoBodyOfAStatusItDoesNotUse) {
  HttpDiscoveryFetcher fetcher{build_http_client()};
  // 300 and 302 arrive without a redirect target, and 600 and 999 lie outside 100 to 599.
  for (const std::uint16_t status : {300, 302, 600, 999}) {
    const auto fetched = fetcher.fetch(url(https(fmt::format("/bytes/30000?status={}", status))));
    ASSERT_TRUE(fetched.has_value()) << fetched.error();
    EXPECT_EQ(fetched->status, status);
    EXPECT_FALSE(fetched->status_used);
    EXPECT_EQ(fetched->body, "");
  }
  // Nor does what becomes of that body matter: a TLS stream cut without
  // close_notify after a 404 leaves the 404.
  const ScopedSiteFile cut{"cut-404", "gone"};
  const ScopedSiteFile cut_head{"cut-404.http", "@status 404\n@unframed cut\n"};
  const auto gone = fetcher.fetch(url(https("/cut-404")));
  ASSERT_TRUE(gone.has_value()) << gone.error();
  EXPECT_EQ(gone->status, 404);
  // 299 is a 2xx status, so the body is used and kept whole: 30000 bytes of 'a'.
  const auto used = fetcher.fetch(url(https("/bytes/30000?status=299")));
  ASSERT_TRUE(used.has_value()) << used.error();
  EXPECT_TRUE(used->status_used);
  EXPECT_EQ(used->body, std::string(30000, 'a'));
}

TEST(DiscoveryFetcher, CapsTheBodyAtTenMebibytes) {
  HttpDiscoveryFetcher fetcher{build_http_client()};
  // A body of exactly the cap is accepted; one byte more is refused, both with a declared length
  // and with chunked framing.
  const auto exact = fetcher.fetch(url(https(fmt::format("/bytes/{}", catalog_size_cap))));
  ASSERT_TRUE(exact.has_value()) << exact.error();
  EXPECT_EQ(exact->body.size(), catalog_size_cap);
  for (const auto* chunked : {"", "?chunked=1"}) {
    const auto over = fetcher.fetch(url(https(fmt::format("/bytes/{}{}", catalog_size_cap + 1, chunked))));
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "the response is larger than 10 MiB");
  }
}

TEST(DiscoveryFetcher, FailuresCarryTheirCauses) {
  // The 800 ms timeout is shorter than the 5000 ms stall, so the read fails, and the message names
  // the 800 ms limit.
  HttpDiscoveryFetcher quick{build_http_client(800ms)};
  const auto stalled = quick.fetch(url(https("/slow-body?ms=5000")));
  ASSERT_FALSE(stalled.has_value());
  EXPECT_EQ(stalled.error(),
            "reading the response failed: request or response body error: timed out: "
            "nothing received for more than 800 ms");

  const auto broken = quick.fetch(url(https("/break/3")));
  ASSERT_FALSE(broken.has_value());
  // Only the prefix is compared here.
  EXPECT_TRUE(broken.error().starts_with("reading the response failed: request or response body error: "))
      << broken.error();

  // The URL was fine; the answer was not.
  const ScopedSiteFile odd{"odd-status", "{}"};
  // A four-digit status code makes the status line malformed, so the failure comes from the
  // transfer and not from the URL.
  const ScopedSiteFile odd_head{"odd-status.http", "@status-line HTTP/1.1 2000 OK\n"};
  const auto malformed = quick.fetch(url(https("/odd-status")));
  ASSERT_FALSE(malformed.has_value());
  EXPECT_TRUE(malformed.error().starts_with("error sending request: transfer failed: malformed response: "))
      << malformed.error();

  // A redirect from https to http is refused rather than followed.
  const auto to_http = quick.fetch(url(https("/redirect?to=" + test_site().http_url("/catalog.json"))));
  ASSERT_FALSE(to_http.has_value());
  EXPECT_EQ(to_http.error(), "error following redirect: refusing to follow a redirect to a non-https URL");
}

struct Found {
  std::string url;
  std::string method;
};

// On failure the test is marked failed and an empty Found is returned, so the caller's own checks
// also report a mismatch.
Found discover(std::string_view input) {
  HttpDiscoveryFetcher fetcher{build_http_client()};
  const auto found = discover_catalog(fetcher, input);
  if (!found) {
    ADD_FAILURE() << fmt_discover_error(found.error());
    return {};
  }
  EXPECT_EQ(found->catalog.spec_version.view(), "1.0");
  return {found->url, std::string{to_string(found->method)}};
}

// The reverse of discover: succeeding fails the test, and failing yields the formatted error text
// for comparison.
std::string failure(std::string_view input) {
  HttpDiscoveryFetcher fetcher{build_http_client()};
  const auto found = discover_catalog(fetcher, input);
  if (found) {
    ADD_FAILURE() << "found " << found->url;
    return {};
  }
  return fmt_discover_error(found.error());
}

void expect_found(const Found& found, const std::string& url, const std::string& method) {
  EXPECT_EQ(found.url, url);
  EXPECT_EQ(found.method, method);
}

TEST(DiscoveryOverHttps, FindsCatalogsByEachMethod) {
  expect_found(discover(https("/catalog.json")), https("/catalog.json"), "direct");
  expect_found(discover(https("/linked.txt")), https("/catalog.json"), "link-header");
  // The input has no scheme, so discovery adds https to the address and port before trying it.
  expect_found(discover(fmt::format("127.0.0.1:{}/page/", test_site().https_port())), https("/catalog.json"),
               "html-link");

  // The well-known file exists only for this check, so the other tests see a 404 there.
  const ScopedSiteFile well_known{".well-known/velmora.json", R"({"specVersion":"1.0"})"};
  expect_found(discover(https("/missing.html")), https("/.well-known/velmora.json"), "well-known");
}

TEST(DiscoveryOverHttps, FollowsNineRedirectsButNotTen) {
  // A chain of nine redirects ends at the catalog. With ten the direct try fails with "too many
  // redirects" and discovery still tries the well-known path.
  expect_found(discover(redirect_chain("nine", 9, "/catalog.json")), https("/catalog.json"), "direct");

  const std::string ten = redirect_chain("ten", 10, "/catalog.json");
  EXPECT_EQ(failure(ten), fmt::format("no Velmora found for \"{}\"\n"
                                      "  {} (direct): error following redirect: too many redirects\n"
                                      "  {} (well-known): HTTP 404",
                                      ten, ten, https("/.well-known/velmora.json")));
}

TEST(DiscoveryOverHttps, RecordsRedirectsToHttpAndMissingPages) {
  const std::string to_http = https("/redirect?to=" + test_site().http_url("/catalog.json"));
  EXPECT_EQ(failure(to_http),
            fmt::format("no Velmora found for \"{}\"\n"
                        "  {} (direct): error following redirect: refusing to follow a redirect to a non-https URL\n"
                        "  {} (well-known): HTTP 404",
                        to_http, to_http, https("/.well-known/velmora.json")));

  const std::string odd = https("/bytes/30000?status=600");
  EXPECT_EQ(failure(odd), fmt::format("no Velmora found for \"{0}\"\n"
                                      "  {0} (direct): HTTP 600\n"
                                      "  {1} (well-known): HTTP 404",
                                      odd, https("/.well-known/velmora.json")));

  // Going through resolve_catalog_source rather than discover_catalog adds the closing line about
  // the missing local file.
  const std::string input = fmt::format("localhost:{}/missing.html", test_site().https_port());
  HttpDiscoveryFetcher fetcher{build_http_client()};
  const auto resolved = resolve_catalog_source(input, fetcher);
  ASSERT_FALSE(resolved.has_value());
  const std::string origin = fmt::format("https://localhost:{}", test_site().https_port());
  EXPECT_EQ(resolved.error().text(), fmt::format("no Velmora found for \"{0}\"\n"
                                                 "  {1}/missing.html (direct): HTTP 404\n"
                                                 "  {1}/.well-known/velmora.json (well-known): HTTP 404\n"
                                                 "  (there is no local file \"{0}\" either)",
                                                 input, origin));
}

// A body one byte over the cap fails only the direct try; discovery goes on to the well-known
// path.
TEST(DiscoveryOverHttps, ABodyOverTheCapIsAFailedTry) {
  const ScopedSiteFile big{"big.json", std::string(catalog_size_cap + 1, ' ')};
  EXPECT_EQ(failure(https("/big.json")),
            fmt::format("no Velmora found for \"{}\"\n"
                        "  {} (direct): the response is larger than 10 MiB\n"
                        "  {} (well-known): HTTP 404",
                        https("/big.json"), https("/big.json"), https("/.well-known/velmora.json")));
}

TEST(DiscoveryOverHttps, AHeaderLineTooLongToReadIsAFailedTryThatSaysSo) {
  const ScopedSiteFile page{"long-link.html", "<html></html>"};
  // The 200 KiB Link line exceeds the 100 KiB header-line limit named in the expected message.
  const ScopedSiteFile head{"long-link.html.http", "Link: <" + std::string(200 * 1024, 'a') + ">; rel=velmora\n"};
  EXPECT_EQ(failure(https("/long-link.html")),
            fmt::format("no Velmora found for \"{}\"\n"
                        "  {} (direct): error sending request: transfer failed: a header line of the response is "
                        "100 KiB or longer\n"
                        "  {} (well-known): HTTP 404",
                        https("/long-link.html"), https("/long-link.html"), https("/.well-known/velmora.json")));
}

}  // namespace
}  // namespace velmora::discover
