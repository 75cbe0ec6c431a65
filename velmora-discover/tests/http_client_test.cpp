#include "velmora/discover/http_client.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "support/test_site.hpp"
#include "velmora/discover/shown_url.hpp"

namespace velmora::discover {
namespace {

using namespace std::chrono_literals;
using testing::redirect_chain;
using testing::test_site;

platform::Url url(std::string_view text) {
  auto parsed = platform::Url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return std::move(parsed.value());
}

TEST(HttpClient, EveryRequestCarriesTheUserAgent) {
  const auto client = build_http_client();
  for (const auto& address : {test_site().http_url("/echo"), test_site().https_url("/echo")}) {
    const auto response = client.get(url(address), success_statuses, 1 << 20);
    ASSERT_TRUE(response.has_value()) << response.error().text();
    EXPECT_NE(response->body.find("\nUser-Agent: velmora/0.4.0\n"), std::string::npos) << response->body;
  }
  EXPECT_EQ(client.wait_limit(), 30s);
}

TEST(HttpClient, FollowsNineRedirectsAndRefusesTheTenth) {
  const auto client = build_http_client();
  const std::string end = test_site().https_url("/catalog.json");

  const auto nine = client.get(url(redirect_chain("nine", 9, end)), success_statuses, 1 << 20);
  ASSERT_TRUE(nine.has_value()) << nine.error().text();
  EXPECT_EQ(nine->status, 200);
  EXPECT_EQ(nine->url.href(), end);

  const auto ten = client.get(url(redirect_chain("ten", 10, end)), success_statuses, 1 << 20);
  ASSERT_FALSE(ten.has_value());
  EXPECT_EQ(ten.error().text(), "error following redirect for url (" + test_site().https_url("/hops/ten/1") + ")");
  EXPECT_EQ(ten.error().text_with_causes(), "error following redirect: too many redirects");
}

TEST(HttpClient, ARedirectToHttpIsRefusedFirst) {
  const auto client = build_http_client();
  const std::string plain = test_site().http_url("/catalog.json");
  for (const int hops : {1, 10}) {
    const auto response =
        client.get(url(redirect_chain("to-http-" + std::to_string(hops), hops, plain)), success_statuses, 1 << 20);
    ASSERT_FALSE(response.has_value()) << hops;
    EXPECT_EQ(response.error().text_with_causes(),
              "error following redirect: refusing to follow a redirect to a non-https URL")
        << hops;
  }
}

TEST(HttpClient, APlainHttpFirstRequestMayRedirectToHttps) {
  const auto client = build_http_client();
  const std::string target = test_site().https_url("/catalog.json");
  const auto response = client.get(url(test_site().http_url("/redirect?to=" + target)), success_statuses, 1 << 20);
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->url.href(), target);
}

// A status that the request does not use is its status error; a status
// outside 100-599 is a server error.
TEST(HttpClient, StatusErrorsNameTheStatusAndTheUrl) {
  const auto client = build_http_client();
  const struct {
    std::uint16_t status;
    std::string text;  // without the URL; empty when the status is used
  } cases[] = {
      {404, "HTTP status client error (404 Not Found)"},
      {400, "HTTP status client error (400 Bad Request)"},
      {500, "HTTP status server error (500 Internal Server Error)"},
      {599, "HTTP status server error (599 <unknown status code>)"},
      {600, "HTTP status server error (600 <unknown status code>)"},
      {799, "HTTP status server error (799 <unknown status code>)"},
      {999, "HTTP status server error (999 <unknown status code>)"},
      {200, ""},
      {300, ""},
      {399, ""},
  };
  for (const auto& c : cases) {
    const std::string address = test_site().https_url(fmt::format("/status/{}", c.status));
    const auto response = client.get(url(address), document_statuses, 1 << 20);
    ASSERT_TRUE(response.has_value()) << response.error().text();
    EXPECT_EQ(response->status, c.status);
    const auto error = status_error(*response);
    if (c.text.empty()) {
      EXPECT_FALSE(error.has_value()) << c.status;
      EXPECT_EQ(response->body, fmt::format("status {}", c.status));
    } else {
      ASSERT_TRUE(error.has_value()) << c.status;
      EXPECT_EQ(error->text(), c.text + " for url (" + address + ")");
      EXPECT_EQ(response->body, "");
    }
  }
  // However the body that goes unused ends, the status decides.
  testing::write_site_file("client/cut-404", "gone");
  testing::write_site_file("client/cut-404.http", "@status 404\n@unframed cut\n");
  const std::string cut = test_site().https_url("/client/cut-404");
  const auto response = client.get(url(cut), document_statuses, 1 << 20);
  ASSERT_TRUE(response.has_value()) << response.error().text();
  const auto error = status_error(*response);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->text(), "HTTP status client error (404 Not Found) for url (" + cut + ")");
}

TEST(HttpClient, FailuresKeepTheirCausesApartFromTheUrl) {
  const auto client = build_http_client(1s);
  const std::string stalled_url = test_site().https_url("/slow-body?ms=5000");
  const auto stalled = client.get(url(stalled_url), success_statuses, 1 << 20);
  ASSERT_FALSE(stalled.has_value());
  EXPECT_EQ(stalled.error().kind, ClientErrorKind::Body);
  EXPECT_EQ(stalled.error().text(), "request or response body error for url (" + stalled_url + ")");
  EXPECT_EQ(stalled.error().text_with_causes(),
            "request or response body error: timed out: nothing received for more than 1000 ms");

  const auto closed =
      client.get(url("https://127.0.0.2:" + std::to_string(test_site().https_port()) + "/"), success_statuses, 10);
  ASSERT_FALSE(closed.has_value());
  EXPECT_EQ(closed.error().text(),
            "error sending request for url (https://127.0.0.2:" + std::to_string(test_site().https_port()) + "/)");
  EXPECT_TRUE(closed.error().text_with_causes().starts_with("error sending request: connection failed: "))
      << closed.error().text_with_causes();

  // A status line that the client cannot read fails the exchange, not the URL.
  testing::write_site_file("client/odd-status", "{}");
  testing::write_site_file("client/odd-status.http", "@status-line HTTP/1.1 -20 Odd\n");
  const std::string odd_url = test_site().https_url("/client/odd-status");
  const auto odd = client.get(url(odd_url), success_statuses, 10);
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(odd.error().text(), "error sending request for url (" + odd_url + ")");
  const std::string causes = odd.error().text_with_causes();
  EXPECT_TRUE(causes.starts_with("error sending request: transfer failed: malformed response: ")) << causes;

  const auto ftp = client.get(url("ftp://example.org/x"), success_statuses, 10);
  ASSERT_FALSE(ftp.has_value());
  EXPECT_EQ(ftp.error().text(), "builder error for url (ftp://example.org/x)");
}

// A source of a catalog is read for a password as the source resolver
// reads it: a text that goes to discovery as the address discovery reads.
TEST(ShownSource, HidesThePasswordThatTheSourceResolverFinds) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"https://user:secret@host/p", "https://user:***@host/p"},
      {"https:///user:secret@host/p", "https:///user:***@host/p"},
      {"HTTPS:////user:secret@host/p", "HTTPS:////user:***@host/p"},
      {"https://\\user:secret@host/p", "https://\\user:***@host/p"},
      {"http://user:secret@host/p", "http://user:***@host/p"},
      // A bare host: discovery reads it with "https://" before it.
      {"user:secret@example.org/x", "user:***@example.org/x"},
      {"team:ops@corp", "team:***@corp"},
      {"u:S3cretPw@127.0.0.1:9", "u:***@127.0.0.1:9"},
      {"  user:secret@example.org  ", "  user:***@example.org  "},
      // A path, and texts without a password.
      {"_u:secret@example.org", "_u:secret@example.org"},
      {"./user:secret@example.org", "./user:secret@example.org"},
      {"https://user@host/p", "https://user@host/p"},
      {"https://host/a:b@c", "https://host/a:b@c"},
      {"docs/catalog.json", "docs/catalog.json"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_source(c.in), c.out) << c.in;
  }
}

// The source text that entries are read under shows a layout's folder and
// ref as the URL reader reads them, and any other text as the URL reader
// reads it: the same text shows the same everywhere.
TEST(ShownLocation, ShowsALayoutSourceByItsFolderAndRef) {
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"oci+layout:u:p@lay:x", "oci+layout:u:p@lay:x"},
      {"oci+layout:https://u:secret@host/lay:latest", "oci+layout:https://u:***@host/lay:latest"},
      {"oci+layout:/srv/lay:latest", "oci+layout:/srv/lay:latest"},
      {"https://u:secret@host/c.json", "https://u:***@host/c.json"},
      {"file:///srv/a:b@c/c.json", "file:///srv/a:b@c/c.json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown_location(c.in), c.out) << c.in;
  }
  const ClientError error{.kind = ClientErrorKind::Request, .url = "https://u:p@example.org/"};
  EXPECT_EQ(error.text(), "error sending request for url (https://u:***@example.org/)");
}

}  // namespace
}  // namespace velmora::discover
