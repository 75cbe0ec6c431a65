#include "velmora/discover/discovery.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fake_fetcher.hpp"
#include "velmora/discover/shown_url.hpp"
#include "velmora/model/catalog_reader.hpp"

namespace velmora::discover {
namespace {

using testing::FakeAnswer;
using testing::FakeFetcher;

const std::string catalog = R"({"specVersion":"1.0","entries":[]})";
const std::string html = "text/html; charset=utf-8";

FakeAnswer page(std::string head, std::vector<std::string> links = {}) {
  return {.body = "<!doctype html><html><head>" + head + "</head><body>hello</body></html>",
          .content_type = html,
          .link_values = std::move(links)};
}

FakeAnswer found_catalog() { return {.body = catalog, .content_type = "application/json"}; }

FakeAnswer redirected(std::string final_url, FakeAnswer answer) {
  answer.final_url = std::move(final_url);
  return answer;
}

struct Found {
  std::string url;
  DiscoveryMethod method;
};

struct Case {
  std::string name;
  std::string input;
  std::map<std::string, FakeAnswer> answers;
  std::vector<std::string> fetched;
  std::optional<Found> found;  // else `error` is the whole error text
  std::string error{};
};

void run(const Case& c) {
  SCOPED_TRACE(c.name);
  FakeFetcher fetcher;
  fetcher.answers = c.answers;
  const auto result = discover_catalog(fetcher, c.input);
  EXPECT_EQ(fetcher.fetched, c.fetched);
  if (c.found) {
    ASSERT_TRUE(result.has_value()) << fmt_discover_error(result.error());
    EXPECT_EQ(result->url, c.found->url);
    EXPECT_EQ(to_string(result->method), to_string(c.found->method));
    EXPECT_EQ(result->body, catalog);
    EXPECT_EQ(result->catalog.spec_version.view(), "1.0");
  } else {
    ASSERT_FALSE(result.has_value()) << result->url;
    EXPECT_EQ(fmt_discover_error(result.error()), c.error);
  }
}

TEST(Discovery, TriesTheAddressItsLinksAndTheWellKnownPathInOrder) {
  const Case cases[] = {
      {"a catalog at the address",
       "https://example.org/catalog.json",
       {{"https://example.org/catalog.json", found_catalog()}},
       {"https://example.org/catalog.json"},
       Found{"https://example.org/catalog.json", DiscoveryMethod::Direct}},
      {"a bare domain asks for the root, and the final URL is reported",
       "  example.org \n",
       {{"https://example.org/", redirected("https://example.org/v1/catalog.json", found_catalog())}},
       {"https://example.org/"},
       Found{"https://example.org/v1/catalog.json", DiscoveryMethod::Direct}},
      {"an upper-case scheme is https",
       "HTTPS://Example.ORG",
       {{"https://example.org/", found_catalog()}},
       {"https://example.org/"},
       Found{"https://example.org/", DiscoveryMethod::Direct}},
      {"404 at the address and at the well-known path",
       "example.org",
       {},
       {"https://example.org/", "https://example.org/.well-known/velmora.json"},
       std::nullopt,
       "no Velmora found for \"example.org\"\n"
       "  https://example.org/ (direct): HTTP 404\n"
       "  https://example.org/.well-known/velmora.json (well-known): HTTP 404"},
      {"a 404 page announces nothing",
       "https://example.org/",
       {{"https://example.org/",
         {.status = 404,
          .body = page("<link rel=velmora href=/c.json>").body,
          .content_type = html,
          .link_values = {"</d.json>; rel=velmora"}}},
        {"https://example.org/.well-known/velmora.json", found_catalog()}},
       {"https://example.org/", "https://example.org/.well-known/velmora.json"},
       Found{"https://example.org/.well-known/velmora.json", DiscoveryMethod::WellKnown}},
      {"an answer whose status the client did not use announces nothing, whatever the status",
       "https://example.org/",
       {{"https://example.org/",
         {.status = 200,
          .status_used = false,
          .body = page("<link rel=velmora href=/c.json>").body,
          .content_type = html,
          .link_values = {"</d.json>; rel=velmora"}}}},
       {"https://example.org/", "https://example.org/.well-known/velmora.json"},
       std::nullopt,
       "no Velmora found for \"https://example.org/\"\n"
       "  https://example.org/ (direct): HTTP 200\n"
       "  https://example.org/.well-known/velmora.json (well-known): HTTP 404"},
      {"Link header targets come before HTML links",
       "https://example.org/docs/",
       {{"https://example.org/docs/", page(R"(<link rel="velmora" href="html.json">)", {"<header.json>; rel=velmora"})},
        {"https://example.org/docs/header.json", found_catalog()}},
       {"https://example.org/docs/", "https://example.org/docs/header.json"},
       Found{"https://example.org/docs/header.json", DiscoveryMethod::LinkHeader}},
      {"an HTML link is found",
       "https://example.org/docs/",
       {{"https://example.org/docs/", page(R"(<LINK REL="Alternate VELMORA" HREF="  ../c.json ">)")},
        {"https://example.org/c.json", found_catalog()}},
       {"https://example.org/docs/", "https://example.org/c.json"},
       Found{"https://example.org/c.json", DiscoveryMethod::HtmlLink}},
      {"Link headers are read whatever the content type",
       "https://example.org/x",
       {{"https://example.org/x",
         {.body = "plain", .content_type = "text/plain", .link_values = {"</c>; rel=velmora"}}},
        {"https://example.org/c", found_catalog()}},
       {"https://example.org/x", "https://example.org/c"},
       Found{"https://example.org/c", DiscoveryMethod::LinkHeader}},
      {"HTML links are read only from HTML responses",
       "https://example.org/x",
       {{"https://example.org/x", {.body = page(R"(<link rel=velmora href=/c>)").body, .content_type = "text/plain"}}},
       {"https://example.org/x", "https://example.org/.well-known/velmora.json"},
       std::nullopt,
       "no Velmora found for \"https://example.org/x\"\n"
       "  https://example.org/x (direct): not an Velmora document: " +
           model::parse_catalog_bytes(page(R"(<link rel=velmora href=/c>)").body).error().text() +
           "\n"
           "  https://example.org/.well-known/velmora.json (well-known): HTTP 404"},
      {"links that are not https are recorded before any candidate is fetched",
       "https://example.org/",
       {{"https://example.org/",
         page(R"(<link rel=velmora href="http://example.org/h.json">)",
              {"<http://example.org/l.json>; rel=velmora", "<ftp://example.org/f>; rel=velmora"})}},
       {"https://example.org/", "https://example.org/.well-known/velmora.json"},
       std::nullopt,
       "no Velmora found for \"https://example.org/\"\n"
       "  https://example.org/ (direct): an HTML page, not an Velmora\n"
       "  http://example.org/l.json (link-header): not an https URL\n"
       "  ftp://example.org/f (link-header): not an https URL\n"
       "  http://example.org/h.json (html-link): not an https URL\n"
       "  https://example.org/.well-known/velmora.json (well-known): HTTP 404"},
      {"a redirect to another origin tries that origin's well-known path first",
       "https://example.org/a",
       {{"https://example.org/a", redirected("https://www.example.org:8443/b", page(""))}},
       {"https://example.org/a", "https://www.example.org:8443/.well-known/velmora.json",
        "https://example.org/.well-known/velmora.json"},
       std::nullopt,
       "no Velmora found for \"https://example.org/a\"\n"
       "  https://www.example.org:8443/b (direct): an HTML page, not an Velmora\n"
       "  https://www.example.org:8443/.well-known/velmora.json (well-known): HTTP 404\n"
       "  https://example.org/.well-known/velmora.json (well-known): HTTP 404"},
      {"a redirect within the origin adds no base; the default port is the same origin",
       "https://example.org/a",
       {{"https://example.org/a", redirected("https://example.org:443/b", {.status = 500})}},
       {"https://example.org/a", "https://example.org/.well-known/velmora.json"},
       std::nullopt,
       "no Velmora found for \"https://example.org/a\"\n"
       "  https://example.org/b (direct): HTTP 500\n"
       "  https://example.org/.well-known/velmora.json (well-known): HTTP 404"},
      {"repeats, the address itself, fragments and the well-known URL are fetched once",
       "https://example.org/p#top",
       {{"https://example.org/p#top",
         page(
             R"(<link rel=velmora href="#other"><link rel=velmora href=/c><link rel=velmora href="/.well-known/velmora.json">)",
             {"</c>; rel=velmora, </p>; rel=velmora"})}},
       {"https://example.org/p#top", "https://example.org/c", "https://example.org/.well-known/velmora.json"},
       std::nullopt,
       "no Velmora found for \"https://example.org/p#top\"\n"
       "  https://example.org/p#top (direct): an HTML page, not an Velmora\n"
       "  https://example.org/c (link-header): HTTP 404\n"
       "  https://example.org/.well-known/velmora.json (html-link): HTTP 404"},
      {"a link to the URL the address redirected to is fetched again",
       "https://example.org/a",
       {{"https://example.org/a", redirected("https://example.org/b", page("", {"</b>; rel=velmora"}))}},
       {"https://example.org/a", "https://example.org/b", "https://example.org/.well-known/velmora.json"},
       std::nullopt,
       "no Velmora found for \"https://example.org/a\"\n"
       "  https://example.org/b (direct): an HTML page, not an Velmora\n"
       "  https://example.org/b (link-header): HTTP 404\n"
       "  https://example.org/.well-known/velmora.json (well-known): HTTP 404"},
      {"links resolve against the final URL and the page's base",
       "https://example.org/a",
       {{"https://example.org/a",
         redirected("https://cdn.example/x/y",
                    page(R"(<base href="../z/"><link rel=velmora href=c.json>)", {"<l.json>; rel=velmora"}))},
        {"https://cdn.example/z/c.json", found_catalog()}},
       {"https://example.org/a", "https://cdn.example/x/l.json", "https://cdn.example/z/c.json"},
       Found{"https://cdn.example/z/c.json", DiscoveryMethod::HtmlLink}},
      {"fetch failures and documents that are no catalog are recorded",
       "https://example.org/",
       {{"https://example.org/", {.error = "error sending request: connection failed: refused"}},
        {"https://example.org/.well-known/velmora.json", {.body = R"({"specVersion":" \t"})"}}},
       {"https://example.org/", "https://example.org/.well-known/velmora.json"},
       std::nullopt,
       "no Velmora found for \"https://example.org/\"\n"
       "  https://example.org/ (direct): error sending request: connection failed: refused\n"
       "  https://example.org/.well-known/velmora.json (well-known): not an Velmora document: no specVersion"},
      {"passwords are masked in messages",
       "https://user:secret@example.org/",
       {},
       {"https://user:secret@example.org/", "https://user:secret@example.org/.well-known/velmora.json"},
       std::nullopt,
       "no Velmora found for \"https://user:***@example.org/\"\n"
       "  https://user:***@example.org/ (direct): HTTP 404\n"
       "  https://user:***@example.org/.well-known/velmora.json (well-known): HTTP 404"},
  };
  for (const auto& c : cases) {
    run(c);
  }
}

// A folder path of `length` letters: "/aaa…a/".
std::string long_folder(std::size_t length) { return "/" + std::string(length, 'a') + "/"; }

// An address over 500 bytes as the list of attempts shows it.
std::string cut(const std::string& url) {
  return url.substr(0, 250) + "[\u2026 " + std::to_string(url.size() - 450) + " characters cut \u2026]" +
         url.substr(url.size() - 200);
}

// The text of a `NotFound` error: the input's line, then one line per attempt.
std::string not_found(const std::string& input, const std::vector<std::string>& attempts) {
  std::string text = "no Velmora found for \"" + input + "\"";
  for (const auto& attempt : attempts) text += "\n  " + attempt;
  return text;
}

TEST(Discovery, ShowsAnAddressWholeUpTo500BytesAndCutBeyond) {
  const std::string path_499 = "https://example.org/" + std::string(479, 'p');
  const struct {
    std::string url;
    std::string shown;
  } cases[] = {
      {"https://example.org/c.json", "https://example.org/c.json"},
      {"https://user:secret@example.org/c.json", "https://user:***@example.org/c.json"},
      {path_499 + "q", path_499 + "q"},
      {path_499 + "qr", path_499.substr(0, 250) + "[\u2026 51 characters cut \u2026]" + std::string(198, 'p') + "qr"},
      // Masked first, so a password past the first 250 bytes never shows.
      {"https://" + std::string(300, 'u') + ":secret@example.org/" + std::string(200, 'p'),
       "https://" + std::string(242, 'u') + "[\u2026 75 characters cut \u2026]" + std::string(200, 'p')},
      {"https://user:" + std::string(600, 's') + "@example.org/c.json", "https://user:***@example.org/c.json"},
      // Cut between UTF-8 sequences: the mark counts characters.
      {std::string(249, 'h') + "\u00e9" + std::string(100, 'm') + "\u00e9" + std::string(199, 't'),
       std::string(249, 'h') + "[\u2026 102 characters cut \u2026]" + std::string(199, 't')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bounded_shown_url(c.url), c.shown) << c.url;
    EXPECT_LE(bounded_shown_url(c.url).size(), 500u) << c.url;
  }
}

TEST(Discovery, ListsLinksUnderALongBaseEachOnceInOrderAndCut) {
  const std::string far = "https://example.org" + long_folder(3000);
  const std::string cdn = "https://cdn.example" + long_folder(3000);
  const std::string plain = "http://example.org" + long_folder(3000);
  const std::string secret = "https://user:secret@example.org" + long_folder(600);
  const Case cases[] = {
      {"links under a long base: repeats and fragments fetched once, short ones shown whole",
       "https://example.org/p",
       {{"https://example.org/p",
         page("<base href=\"" + far +
              "\"><link rel=velmora href=x0><link rel=velmora href=x1><link rel=velmora href=x0>"
              "<link rel=velmora href=\"x1#f\"><link rel=velmora href=/c.json>")}},
       {"https://example.org/p", far + "x0", far + "x1", "https://example.org/c.json",
        "https://example.org/.well-known/velmora.json"},
       std::nullopt,
       not_found(
           "https://example.org/p",
           {"https://example.org/p (direct): an HTML page, not an Velmora", cut(far + "x0") + " (html-link): HTTP 404",
            cut(far + "x1") + " (html-link): HTTP 404", "https://example.org/c.json (html-link): HTTP 404",
            "https://example.org/.well-known/velmora.json (well-known): HTTP 404"})},
      {"Link headers under a long final URL, links under a long base that is not https",
       "https://example.org/a",
       {{"https://example.org/a",
         redirected(cdn + "page", page("<base href=\"" + plain + "\"><link rel=velmora href=h.json>",
                                       {"<l.json>; rel=velmora, <http://example.org/l.json>; rel=velmora"}))}},
       {"https://example.org/a", cdn + "l.json", "https://cdn.example/.well-known/velmora.json",
        "https://example.org/.well-known/velmora.json"},
       std::nullopt,
       not_found("https://example.org/a", {cut(cdn + "page") + " (direct): an HTML page, not an Velmora",
                                           "http://example.org/l.json (link-header): not an https URL",
                                           cut(plain + "h.json") + " (html-link): not an https URL",
                                           cut(cdn + "l.json") + " (link-header): HTTP 404",
                                           "https://cdn.example/.well-known/velmora.json (well-known): HTTP 404",
                                           "https://example.org/.well-known/velmora.json (well-known): HTTP 404"})},
      {"a long input is quoted whole and listed cut, its password masked in both",
       secret,
       {},
       {secret, "https://user:secret@example.org/.well-known/velmora.json"},
       std::nullopt,
       not_found("https://user:***@example.org" + long_folder(600),
                 {cut("https://user:***@example.org" + long_folder(600)) + " (direct): HTTP 404",
                  "https://user:***@example.org/.well-known/velmora.json (well-known): HTTP 404"})},
  };
  for (const auto& c : cases) {
    run(c);
  }
}

TEST(Discovery, ManyLinksUnderALongBaseCostALineOfBoundedLengthEach) {
  constexpr int links = 100;
  const std::string base = "https://example.org" + long_folder(5000);
  std::string head = "<base href=\"" + base + "\">";
  for (int i = 0; i < links; ++i) head += "<link rel=velmora href=x" + std::to_string(i) + ">";
  FakeFetcher fetcher;
  fetcher.answers = {{"https://example.org/", page(head)}};
  const auto result = discover_catalog(fetcher, "https://example.org/");
  ASSERT_FALSE(result.has_value());

  ASSERT_EQ(fetcher.fetched.size(), std::size_t{links} + 2);
  for (int i = 0; i < links; ++i) EXPECT_EQ(fetcher.fetched[i + 1], base + "x" + std::to_string(i));
  ASSERT_EQ(result.error().attempts.size(), std::size_t{links} + 2);
  for (const auto& attempt : result.error().attempts) EXPECT_LE(attempt.url.size(), 500u);

  const std::string text = fmt_discover_error(result.error());
  std::istringstream lines{text};
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_LE(line.size(), 530u) << count;
  }
  EXPECT_EQ(count, std::size_t{links} + 3);
}

TEST(Discovery, RefusesInputThatIsNoHttpsUrlWithoutFetching) {
  const struct {
    std::string input;
    std::string text;
  } cases[] = {
      {"", "cannot discover a catalog from \"\": the input is empty"},
      {" \t\u3000", "cannot discover a catalog from \" \t\u3000\": the input is empty"},
      {" http://example.org/ ",
       "cannot discover a catalog from \" http://example.org/ \": only https URLs are supported, not http"},
      {"ftp://example.org/",
       "cannot discover a catalog from \"ftp://example.org/\": only https URLs are supported, not ftp"},
      {"https://", "cannot discover a catalog from \"https://\": empty host"},
      {"exa mple.org", "cannot discover a catalog from \"exa mple.org\": invalid domain character"},
      {"http://u:pw@x/", "cannot discover a catalog from \"http://u:***@x/\": only https URLs are supported, not http"},
  };
  for (const auto& c : cases) {
    FakeFetcher fetcher;
    const auto result = discover_catalog(fetcher, c.input);
    ASSERT_FALSE(result.has_value()) << c.input;
    EXPECT_EQ(result.error().kind, DiscoverError::Kind::Invalid);
    EXPECT_EQ(fmt_discover_error(result.error()), c.text);
    EXPECT_TRUE(fetcher.fetched.empty());
  }
  EXPECT_EQ(fmt_discover_error({.kind = DiscoverError::Kind::Client, .reason = "builder error"}),
            "cannot create the HTTP client: builder error");
}

TEST(Discovery, ClassifiesResponses) {
  const auto url = platform::Url::parse("https://example.org/").value();
  const struct {
    std::uint16_t status;
    bool used;  // whether the request used the status
    std::string body;
    std::optional<std::string> content_type;
    std::string reason;  // empty: a catalog
  } cases[] = {
      {200, true, catalog, std::nullopt, ""},
      {299, true, R"({"specVersion":"x"})", "text/html", ""},
      {199, false, catalog, std::nullopt, "HTTP 199"},
      {300, false, catalog, std::nullopt, "HTTP 300"},
      {500, false, "<html></html>", "text/html", "HTTP 500"},
      {200, false, catalog, std::nullopt, "HTTP 200"},
      {200, true, "{}", std::nullopt, "not an Velmora document: no specVersion"},
      {200, true, R"({"specVersion":"\u00a0"})", std::nullopt, "not an Velmora document: no specVersion"},
      {200, true, "<html></html>", " TEXT/HTML ;q=1", "an HTML page, not an Velmora"},
      {200, true, "[]", "application/json",
       "not an Velmora document: " + model::parse_catalog_bytes("[]").error().text()},
  };
  for (const auto& c : cases) {
    const FetchedResponse response{
        .status = c.status, .status_used = c.used, .url = url, .content_type = c.content_type, .body = c.body};
    const auto result = classify_discovery_response(response);
    if (c.reason.empty()) {
      EXPECT_TRUE(result.has_value()) << c.body;
    } else {
      ASSERT_FALSE(result.has_value()) << c.body;
      EXPECT_EQ(result.error(), c.reason);
    }
  }
}

TEST(Discovery, RecognisesHtmlContentTypes) {
  const auto url = platform::Url::parse("https://example.org/").value();
  const struct {
    std::optional<std::string> type;
    bool html;
  } cases[] = {
      {"text/html", true},
      {"TEXT/Html", true},
      {"  text/html ; charset=utf-8", true},
      {"application/xhtml+xml", true},
      {"text/html5", false},
      {"text/htmlx; a=b", false},
      {"text/plain", false},
      {std::nullopt, false},
      {"", false},
      {"text/html\u00a0", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_html_content_type({.url = url, .content_type = c.type}), c.html) << c.type.value_or("(none)");
  }
}

}  // namespace
}  // namespace velmora::discover
