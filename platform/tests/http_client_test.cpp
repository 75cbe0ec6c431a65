#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/loopback_server.hpp"
#include "velmora/platform/http.hpp"
#include "velmora/platform/unicode.hpp"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::ScopedEnv;

Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return std::move(parsed.value());
}

// The values of the response's fields with this name (ASCII case ignored), in order.
std::vector<std::string_view> header_values(const HttpResponse& response, std::string_view name) {
  std::vector<std::string_view> values;
  for (const HttpHeader& header : response.headers) {
    if (equal_ignoring_ascii_case(header.name, name)) values.emplace_back(header.value);
  }
  return values;
}

RedirectPredicate follow_all() {
  return [](const RedirectAttempt&) -> std::expected<void, std::string> { return {}; };
}

class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = LoopbackServer::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    server = std::move(*started);
  }

  std::unique_ptr<LoopbackServer> server;
  // No test may reach out through a proxy or a trust store of the machine's.
  ScopedEnv no_http_proxy{"http_proxy", std::nullopt};
  ScopedEnv no_http_proxy_upper{"HTTP_PROXY", std::nullopt};
  ScopedEnv no_https_proxy{"https_proxy", std::nullopt};
  ScopedEnv no_https_proxy_upper{"HTTPS_PROXY", std::nullopt};
  ScopedEnv no_all_proxy{"all_proxy", std::nullopt};
  ScopedEnv no_all_proxy_upper{"ALL_PROXY", std::nullopt};
  ScopedEnv no_no_proxy{"no_proxy", std::nullopt};
  ScopedEnv no_no_proxy_upper{"NO_PROXY", std::nullopt};
  ScopedEnv no_cert_file{"SSL_CERT_FILE", std::nullopt};
  ScopedEnv no_cert_dir{"SSL_CERT_DIR", std::nullopt};
};

TEST_F(HttpClient, SendsTheUserAgentOnlyWhenGiven) {
  const auto with = http_get({.url = url(server->http_url("/echo")), .user_agent = "velmora/0.4.0"});
  ASSERT_TRUE(with.has_value()) << with.error().text();
  EXPECT_EQ(with->status, 200);
  EXPECT_NE(with->body.find("\nUser-Agent: velmora/0.4.0\n"), std::string::npos) << with->body;

  const auto without = http_get({.url = url(server->http_url("/echo"))});
  ASSERT_TRUE(without.has_value()) << without.error().text();
  EXPECT_EQ(without->body.find("User-Agent"), std::string::npos) << without->body;
}

// Every status is returned; only the body of a status that the request
// uses is kept or streamed. Any other body (an error's, that of a redirect
// returned as it is, that of a status outside 100-599) is read no further
// than a small part (the library hands over at most 16 KiB at a time),
// never kept and never streamed.
TEST_F(HttpClient, ReturnsEveryStatusAndKeepsOrStreamsOnlyABodyItUses) {
  constexpr std::size_t size = 100000;
  constexpr HttpStatusRange documents{200, 399};
  constexpr HttpStatusRange client_errors{400, 499};
  const std::size_t most = http_unused_body_cap + 16 * 1024 + 1024;
  struct Case {
    std::uint16_t status;
    HttpStatusRange used;
    bool uses;
  };
  const Case cases[] = {
      {200, http_success_statuses, true},
      {299, http_success_statuses, true},
      {302, http_success_statuses, false},
      {302, documents, true},
      {399, documents, true},
      {404, documents, false},
      {404, client_errors, true},
      {500, documents, false},
      {599, documents, false},
      {600, documents, false},
      {799, documents, false},
      {999, documents, false},
      {600, http_success_statuses, false},
  };
  for (const Case& c : cases) {
    // A 302 without Location, which nothing follows.
    const Url target = url(server->http_url(fmt::format("/bytes/{}?status={}", size, c.status)));
    SCOPED_TRACE(fmt::format("{} using {}-{}", c.status, c.used.first, c.used.last));
    const auto collected = http_get({.url = target, .follow_redirect = follow_all(), .used_statuses = c.used});
    std::string streamed;
    const HttpBodySink sink{.take = [&](std::string_view bytes) {
      streamed += bytes;
      return true;
    }};
    const auto through_sink = http_get({.url = target, .follow_redirect = follow_all(), .used_statuses = c.used}, sink);
    for (const auto* response : {&collected, &through_sink}) {
      ASSERT_TRUE(response->has_value()) << response->error().text();
      EXPECT_EQ((*response)->status, c.status);
      EXPECT_EQ((*response)->status_used, c.uses);
      EXPECT_FALSE((*response)->body_over_cap);
      if (!c.uses) {
        EXPECT_LT((*response)->received, most);
      }
    }
    EXPECT_EQ(collected->body, c.uses ? std::string(size, 'a') : "");
    EXPECT_EQ(streamed, c.uses ? std::string(size, 'a') : "");
    EXPECT_EQ(through_sink->body, "");
  }
}

TEST_F(HttpClient, KeepsRepeatedHeaderFieldsApartAndInOrder) {
  const auto response =
      http_get({.url = url(server->http_url("/headers?add=Link:%3C/a%3E;rel=velmora&add=X-One:1&add=link:%3C/b%3E"))});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(header_values(*response, "LINK"), (std::vector<std::string_view>{"</a>;rel=velmora", "</b>"}));
  EXPECT_EQ(header_values(*response, "x-one"), std::vector<std::string_view>{"1"});
  EXPECT_TRUE(header_values(*response, "Link-Other").empty());
}

TEST_F(HttpClient, AResponseHeadWithoutBoundsIsATransferFailure) {
  const auto huge = http_get({.url = url(server->http_url("/long-head/2000"))});
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().kind, HttpErrorKind::Transfer) << huge.error().text();
}

TEST_F(HttpClient, OneEnormousHeaderFieldIsATransferFailureOfItsUrl) {
  const std::string target = server->http_url("/long-head/1?size=300000");
  const auto huge = http_get({.url = url(target)});
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().kind, HttpErrorKind::Transfer) << huge.error().text();
  EXPECT_EQ(huge.error().url, target);
  EXPECT_EQ(huge.error().text(), "transfer failed: a header line of the response is 100 KiB or longer");
}

TEST_F(HttpClient, ABodyWithoutLengthIsCompleteOnlyWhenTlsClosesIt) {
  const ScopedEnv cert_file{"SSL_CERT_FILE", server->ca_file().string()};
  const auto closed = http_get({.url = url(server->https_url("/unframed/70000?end=notify"))});
  ASSERT_TRUE(closed.has_value()) << closed.error().text();
  EXPECT_EQ(closed->body, std::string(70000, 'a'));

  const std::string target = server->https_url("/unframed/70000?end=cut");
  const auto cut = http_get({.url = url(target)});
  ASSERT_FALSE(cut.has_value()) << cut->body.size();
  EXPECT_EQ(cut.error().kind, HttpErrorKind::Transfer) << cut.error().text();
  EXPECT_EQ(cut.error().url, target);

  // Plain http has no such close: the end of the connection ends the body.
  const auto plain = http_get({.url = url(server->http_url("/unframed/70000?end=cut"))});
  ASSERT_TRUE(plain.has_value()) << plain.error().text();
  EXPECT_EQ(plain->body.size(), 70000u);
}

TEST_F(HttpClient, FollowsRelativeRedirectsUnderThePredicate) {
  std::vector<std::pair<std::string, std::vector<std::string>>> seen;
  const RedirectPredicate record = [&](const RedirectAttempt& attempt) -> std::expected<void, std::string> {
    std::vector<std::string> chain;
    for (const auto& u : attempt.chain) {
      chain.push_back(u.href());
    }
    seen.emplace_back(attempt.next.href(), chain);
    return {};
  };
  const auto response = http_get({.url = url(server->http_url("/chain/2")), .follow_redirect = record});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "end of chain");
  EXPECT_EQ(response->url.href(), server->http_url("/chain/0"));

  const std::string c2 = server->http_url("/chain/2");
  const std::string c1 = server->http_url("/chain/1");
  const std::string c0 = server->http_url("/chain/0");
  const decltype(seen) expected{{c1, {c2}}, {c0, {c2, c1}}};
  EXPECT_EQ(seen, expected);
}

TEST_F(HttpClient, FollowsAbsoluteRedirectsAcrossSchemes) {
  const ScopedEnv trust{"SSL_CERT_FILE", server->ca_file().string()};
  const std::string to_https = server->https_url("/echo");
  const auto response =
      http_get({.url = url(server->http_url("/redirect?code=301&to=" + to_https)), .follow_redirect = follow_all()});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->url.href(), to_https);
  EXPECT_TRUE(response->body.starts_with("GET /echo\n")) << response->body;
}

TEST_F(HttpClient, ARefusedRedirectEndsTheRequestWithThePredicatesText) {
  const ScopedEnv trust{"SSL_CERT_FILE", server->ca_file().string()};
  const RedirectPredicate https_only = [](const RedirectAttempt& attempt) -> std::expected<void, std::string> {
    if (attempt.next.scheme() != "https") {
      return std::unexpected("refusing to follow a redirect to a non-https URL");
    }
    return {};
  };
  const std::string from = server->https_url("/redirect?to=" + server->http_url("/echo"));
  const auto response = http_get({.url = url(from), .follow_redirect = https_only});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::RedirectRefused);
  EXPECT_EQ(response.error().text(), "redirect refused: refusing to follow a redirect to a non-https URL");
  EXPECT_EQ(response.error().url, from);
}

TEST_F(HttpClient, RedirectsAreReturnedAsTheyAreWithoutAPredicate) {
  const auto response =
      http_get({.url = url(server->http_url("/redirect?code=307&to=/echo")), .used_statuses = {200, 399}});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 307);
  EXPECT_EQ(header_values(*response, "location"), std::vector<std::string_view>{"/echo"});
  EXPECT_EQ(response->url.href(), server->http_url("/redirect?code=307&to=/echo"));
  EXPECT_EQ(response->body, "moved");
}

TEST_F(HttpClient, ARedirectWithoutLocationIsNotFollowed) {
  const auto response = http_get({.url = url(server->http_url("/redirect")), .follow_redirect = follow_all()});
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 302);
}

TEST_F(HttpClient, StopsAtTheRedirectCeilingWhateverThePredicate) {
  const auto within = http_get({.url = url(server->http_url("/chain/" + std::to_string(http_redirect_ceiling))),
                                .follow_redirect = follow_all()});
  ASSERT_TRUE(within.has_value()) << within.error().text();
  EXPECT_EQ(within->body, "end of chain");

  const auto beyond = http_get({.url = url(server->http_url("/chain/" + std::to_string(http_redirect_ceiling + 1))),
                                .follow_redirect = follow_all()});
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().kind, HttpErrorKind::TooManyRedirects);
}

TEST_F(HttpClient, OnlyHttpAndHttpsAreSpoken) {
  const auto direct = http_get({.url = url("ftp://127.0.0.1/file")});
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().kind, HttpErrorKind::InvalidUrl);

  const auto redirected =
      http_get({.url = url(server->http_url("/redirect?to=ftp://127.0.0.1/file")), .follow_redirect = follow_all()});
  ASSERT_FALSE(redirected.has_value());
  EXPECT_EQ(redirected.error().kind, HttpErrorKind::InvalidUrl);
}

TEST_F(HttpClient, CapsTheBodyAtItsExactBoundary) {
  struct Case {
    std::size_t size;
    std::size_t cap;
    bool chunked;
  };
  const std::size_t big = 16 * 1024 * 1024;
  const Case cases[] = {
      {999, 1000, false}, {1000, 1000, false}, {1001, 1000, false}, {999, 1000, true}, {1000, 1000, true},
      {1001, 1000, true}, {0, 0, false},       {1, 0, false},       {big, big, false}, {big + 1, big, false},
  };
  for (const auto& c : cases) {
    const std::string path = "/bytes/" + std::to_string(c.size) + (c.chunked ? "?chunked=1" : "");
    const auto response = http_get({.url = url(server->http_url(path)), .body_cap = c.cap});
    ASSERT_TRUE(response.has_value()) << path << ": " << response.error().text();
    EXPECT_EQ(response->status, 200) << path;
    EXPECT_EQ(response->body.size(), std::min(c.size, c.cap)) << path;
    EXPECT_EQ(response->body_over_cap, c.size > c.cap) << path;
    // The buffer never grows past the cap (a short string has room for 30 bytes).
    EXPECT_LE(response->body.capacity(), std::max<std::size_t>(c.cap, 30)) << path;
  }
}

// The body of a failure and of a redirect that is followed goes unused: it
// is read no further than a small part (the library hands over at most
// 16 KiB at a time), whatever the request's cap, collected or streamed.
// What each request received is counted, failure or not.
TEST_F(HttpClient, ReadsLittleOfABodyItDoesNotUseAndCountsWhatItReceived) {
  const std::size_t big = 8 * 1024 * 1024;
  const std::size_t most = http_unused_body_cap + 16 * 1024 + 1024;
  const auto follow = [](const RedirectAttempt&) { return std::expected<void, std::string>{}; };
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    const std::string framing = chunked ? "&chunked=1" : "";
    for (const std::string& base : {server->http_url(""), server->https_url("")}) {
      const ScopedEnv trust{"SSL_CERT_FILE", server->ca_file().string()};
      const auto failure = http_get({.url = url(base + "/bytes/" + std::to_string(big) + "?status=404" + framing)});
      ASSERT_TRUE(failure.has_value()) << failure.error().text();
      EXPECT_EQ(failure->status, 404);
      EXPECT_FALSE(failure->status_used);
      EXPECT_EQ(failure->body, "");
      EXPECT_FALSE(failure->body_over_cap);
      EXPECT_GT(failure->received, http_unused_body_cap);
      EXPECT_LT(failure->received, most);

      const std::string moved = base + "/bytes/" + std::to_string(big) + "?status=302&to=/status/200" + framing;
      const auto followed = http_get({.url = url(moved), .follow_redirect = follow});
      ASSERT_TRUE(followed.has_value()) << followed.error().text();
      EXPECT_EQ(followed->status, 200);
      EXPECT_EQ(followed->body, "status 200");
      EXPECT_FALSE(followed->body_over_cap);
      EXPECT_LT(followed->received, most + 1024);

      std::string streamed;
      const HttpBodySink sink{.take = [&](std::string_view bytes) {
        streamed += bytes;
        return true;
      }};
      const auto through_sink = http_get({.url = url(moved), .follow_redirect = follow}, sink);
      ASSERT_TRUE(through_sink.has_value()) << through_sink.error().text();
      EXPECT_EQ(streamed, "status 200");
      EXPECT_LT(through_sink->received, most + 1024);
    }
  }
  // A body that is used is read to the cap; a transfer cut short says what
  // it received before it broke.
  const auto whole = http_get({.url = url(server->http_url("/bytes/100000"))});
  ASSERT_TRUE(whole.has_value()) << whole.error().text();
  EXPECT_EQ(whole->body.size(), 100000u);
  EXPECT_GT(whole->received, 100000u);
  const auto cut = http_get({.url = url(server->http_url("/break/200000?total=300000"))});
  ASSERT_FALSE(cut.has_value());
  EXPECT_TRUE(cut.error().in_body);
  EXPECT_GE(cut.error().received, 200000u);
}

TEST_F(HttpClient, StreamsTheFinalBodyToASinkInPieces) {
  for (const bool chunked : {false, true}) {
    std::size_t received = 0;
    std::size_t pieces = 0;
    bool only_a = true;
    const HttpBodySink sink{.take = [&](std::string_view bytes) {
      received += bytes.size();
      ++pieces;
      only_a = only_a && bytes.find_first_not_of('a') == std::string_view::npos;
      return true;
    }};
    // Two redirects before the body: their bodies never reach the sink.
    const std::string path = "/bytes/3000000" + std::string{chunked ? "?chunked=1" : ""};
    const std::string start = "/redirect?to=" + server->http_url("/redirect?to=" + server->http_url(path));
    const auto response = http_get({.url = url(server->http_url(start)), .follow_redirect = follow_all()}, sink);
    ASSERT_TRUE(response.has_value()) << response.error().text();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->url.href(), server->http_url(path));
    EXPECT_TRUE(response->body.empty());
    EXPECT_EQ(received, 3000000u);
    EXPECT_GT(pieces, 1u);
    EXPECT_TRUE(only_a);
  }
}

TEST_F(HttpClient, ASinkMayStopItsTransfer) {
  // An unfollowed redirect is the final response: its body, when the
  // request uses its status, is the one streamed.
  std::string taken;
  const HttpBodySink keep{.take = [&](std::string_view bytes) {
    taken += bytes;
    return true;
  }};
  const auto redirect =
      http_get({.url = url(server->http_url("/redirect?to=/echo")), .used_statuses = {200, 399}}, keep);
  ASSERT_TRUE(redirect.has_value()) << redirect.error().text();
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(taken, "moved");

  std::size_t before_stop = 0;
  const HttpBodySink stop{.take = [&](std::string_view bytes) {
    before_stop += bytes.size();
    return false;
  }};
  const auto stopped = http_get({.url = url(server->http_url("/bytes/1000000"))}, stop);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind, HttpErrorKind::Transfer);
  EXPECT_GT(before_stop, 0u);

  std::size_t capped = 0;
  const HttpBodySink count{.take = [&](std::string_view bytes) {
    capped += bytes.size();
    return true;
  }};
  const auto over = http_get({.url = url(server->http_url("/bytes/100000")), .body_cap = 1000}, count);
  ASSERT_TRUE(over.has_value()) << over.error().text();
  EXPECT_TRUE(over->body_over_cap);
  EXPECT_EQ(capped, 1000u);
}

TEST_F(HttpClient, WhatTheSinkThrowsStopsTheTransferAndReachesTheCaller) {
  // Thrown from inside the transfer's callbacks, it must not cross the
  // HTTP library's frames: it ends the request with the same exception.
  const HttpBodySink exhausted{.take = [](std::string_view) -> bool { throw std::bad_alloc(); }};
  EXPECT_THROW((void)http_get({.url = url(server->http_url("/bytes/100000"))}, exhausted), std::bad_alloc);
  const HttpBodySink refusing{.take = [](std::string_view) -> bool { throw std::runtime_error("refused"); }};
  EXPECT_THROW((void)http_get({.url = url(server->http_url("/bytes/10"))}, refusing), std::runtime_error);
}

TEST_F(HttpClient, TheTimeLimitEndsASlowResponse) {
  const auto response = http_get({.url = url(server->http_url("/slow-head?ms=20000")), .time_limit = 300ms});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::Timeout);
}

TEST_F(HttpClient, TheWaitLimitEndsAStalledBody) {
  const auto stalled = http_get({.url = url(server->http_url("/slow-body?ms=20000")), .wait_limit = 1500ms});
  ASSERT_FALSE(stalled.has_value());
  EXPECT_EQ(stalled.error().kind, HttpErrorKind::Timeout);
  EXPECT_TRUE(stalled.error().in_body);

  const auto no_head = http_get({.url = url(server->http_url("/slow-head?ms=20000")), .wait_limit = 500ms});
  ASSERT_FALSE(no_head.has_value());
  EXPECT_EQ(no_head.error().kind, HttpErrorKind::Timeout);
  EXPECT_FALSE(no_head.error().in_body);

  const auto flowing = http_get({.url = url(server->http_url("/slow-body?ms=10")), .wait_limit = 10s});
  ASSERT_TRUE(flowing.has_value()) << flowing.error().text();
  EXPECT_EQ(flowing->body, "1234567890");
}

TEST_F(HttpClient, APinnedHostReachesOnlyItsVettedAddress) {
  const std::string port = std::to_string(server->http_port());
  const auto pinned = http_get({.url = url("http://velmora-test.invalid:" + port + "/echo"),
                                .pinned_hosts = {{"velmora-test.invalid", {IpAddress::v4(127, 0, 0, 1)}}}});
  ASSERT_TRUE(pinned.has_value()) << pinned.error().text();
  EXPECT_NE(pinned->body.find("\nHost: velmora-test.invalid:" + port + "\n"), std::string::npos) << pinned->body;

  // Nothing listens on 127.0.0.2: the request fails instead of looking the name up.
  const auto dead = http_get({.url = url("http://velmora-test.invalid:" + port + "/echo"),
                              .pinned_hosts = {{"velmora-test.invalid", {IpAddress::v4(127, 0, 0, 2)}}}});
  ASSERT_FALSE(dead.has_value());
  EXPECT_EQ(dead.error().kind, HttpErrorKind::Connect) << dead.error().text();
}

TEST_F(HttpClient, AHostThatThePinCannotNameIsRefusedBeforeAnyLookup) {
  const std::string port = std::to_string(server->http_port());
  for (const std::string host : {"-velmora-test.invalid", "+velmora-test.invalid"}) {
    const auto refused = http_get(
        {.url = url("http://" + host + ":" + port + "/echo"), .pinned_hosts = {{host, {IpAddress::v4(127, 0, 0, 1)}}}});
    ASSERT_FALSE(refused.has_value()) << host;
    EXPECT_EQ(refused.error().kind, HttpErrorKind::HostNotPinned) << refused.error().text();
  }
}

TEST_F(HttpClient, APinnedRequestNeverReachesAnotherHost) {
  const std::string port = std::to_string(server->http_port());
  const auto redirected =
      http_get({.url = url("http://velmora-test.invalid:" + port + "/redirect?to=http://localhost:" + port + "/echo"),
                .follow_redirect = follow_all(),
                .pinned_hosts = {{"velmora-test.invalid", {IpAddress::v4(127, 0, 0, 1)}}}});
  ASSERT_FALSE(redirected.has_value());
  EXPECT_EQ(redirected.error().kind, HttpErrorKind::HostNotPinned);
  EXPECT_EQ(redirected.error().text(), "the host has no vetted address: localhost");

  // An address literal must be among its own vetted addresses too.
  const auto literal =
      http_get({.url = url(server->http_url("/echo")), .pinned_hosts = {{"127.0.0.1", {IpAddress::v4(127, 0, 0, 2)}}}});
  ASSERT_FALSE(literal.has_value());
  EXPECT_EQ(literal.error().kind, HttpErrorKind::AddressNotVetted);
  EXPECT_EQ(literal.error().detail, "127.0.0.1");
}

TEST_F(HttpClient, HonoursTheEnvironmentsProxy) {
  const ScopedEnv proxy{"http_proxy", "http://127.0.0.1:" + std::to_string(server->proxy_port())};
  const auto proxied = http_get({.url = url("http://velmora-test.invalid/echo")});
  ASSERT_TRUE(proxied.has_value()) << proxied.error().text();
  EXPECT_EQ(proxied->body, "proxied GET http://velmora-test.invalid/echo\n");

  const ScopedEnv bypass{"no_proxy", "127.0.0.1"};
  const auto direct = http_get({.url = url(server->http_url("/echo"))});
  ASSERT_TRUE(direct.has_value()) << direct.error().text();
  EXPECT_TRUE(direct->body.starts_with("GET /echo\n")) << direct->body;
}

TEST_F(HttpClient, UsesAProxyWithAPassword) {
  for (const std::string userinfo : {"alice:S3cret@", "alice:S3c%40ret@", "alice@"}) {
    const ScopedEnv proxy{"http_proxy", "http://" + userinfo + "127.0.0.1:" + std::to_string(server->proxy_port())};
    const auto proxied = http_get({.url = url("http://velmora-test.invalid/echo")});
    ASSERT_TRUE(proxied.has_value()) << proxied.error().text();
    EXPECT_EQ(proxied->body, "proxied GET http://velmora-test.invalid/echo\n");
  }
}

TEST_F(HttpClient, RefusesAProxyItCannotUseWithoutShowingItsPassword) {
  const ScopedEnv proxy{"http_proxy", "http://alice:S3cret@[::1"};
  const auto target = url(server->http_url("/echo"));
  // Unless no_proxy sends the request direct.
  for (const char* no_proxy : {"", "other.example", "localhost,.example"}) {
    const ScopedEnv bypass{"no_proxy", no_proxy};
    const auto refused = http_get({.url = target});
    ASSERT_FALSE(refused.has_value()) << no_proxy;
    EXPECT_EQ(refused.error().kind, HttpErrorKind::Connect);
    EXPECT_EQ(refused.error().text(),
              "connection failed: the proxy \"http://alice:***@[::1\" of http_proxy cannot be used: "
              "invalid IPv6 address");
    EXPECT_EQ(refused.error().url, target.href());
  }
  const ScopedEnv bypass{"no_proxy", "other.example, 127.0.0.1"};
  const auto direct = http_get({.url = target});
  ASSERT_TRUE(direct.has_value()) << direct.error().text();
  EXPECT_TRUE(direct->body.starts_with("GET /echo\n")) << direct->body;
}

TEST_F(HttpClient, HidesPasswordsInTheLibrarysMessages) {
  // A proxy the library refuses itself, in words that repeat it: the
  // password "proxy" is hidden where it stands, not in the words. A message
  // longer than the library's buffer is cut inside the password.
  const std::string long_password(300, 'S');  // the buffer holds 256 bytes
  const std::pair<std::string, std::string> cases[] = {
      {"http://alice:S3cret@127.0.0.1:9\\x", "'http://alice:***@127.0.0.1:9\\x'"},
      {"http://alice:S3c%2Fret@127.0.0.1:9\\x", "'http://alice:***@127.0.0.1:9\\x'"},
      {"http://alice:proxy@127.0.0.1:9\\x", "'http://alice:***@127.0.0.1:9\\x'"},
      {"http://alice:" + long_password + "@127.0.0.1:9\\x", "'http://alice:***"},
  };
  for (const auto& [value, shown] : cases) {
    const ScopedEnv proxy{"http_proxy", value};
    const auto refused = http_get({.url = url(server->http_url("/echo"))});
    ASSERT_FALSE(refused.has_value()) << value;
    EXPECT_EQ(refused.error().text(), "name resolution failed: Unsupported proxy syntax in " + shown);
  }
}

TEST_F(HttpClient, IgnoresTheEnvironmentsProxyWithoutProxiesAndWhenPinned) {
  const ScopedEnv proxy{"http_proxy", "http://127.0.0.1:" + std::to_string(server->proxy_port())};
  const ScopedEnv all{"ALL_PROXY", "http://127.0.0.1:" + std::to_string(server->proxy_port())};
  const auto direct = http_get({.url = url(server->http_url("/echo")), .proxy = ProxyUse::None});
  ASSERT_TRUE(direct.has_value()) << direct.error().text();
  EXPECT_TRUE(direct->body.starts_with("GET /echo\n")) << direct->body;

  const auto pinned =
      http_get({.url = url(server->http_url("/echo")), .pinned_hosts = {{"127.0.0.1", {IpAddress::v4(127, 0, 0, 1)}}}});
  ASSERT_TRUE(pinned.has_value()) << pinned.error().text();
  EXPECT_TRUE(pinned->body.starts_with("GET /echo\n")) << pinned->body;
}

TEST_F(HttpClient, RefusesACertificateOfAnUntrustedCa) {
  const auto response = http_get({.url = url(server->https_url("/echo"))});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::Tls) << response.error().text();
}

TEST_F(HttpClient, TrustsTheCaNamedBySslCertFile) {
  const ScopedEnv trust{"SSL_CERT_FILE", server->ca_file().string()};
  const auto by_address = http_get({.url = url(server->https_url("/status/200"))});
  ASSERT_TRUE(by_address.has_value()) << by_address.error().text();
  EXPECT_EQ(by_address->body, "status 200");

  const auto by_name = http_get({.url = url("https://localhost:" + std::to_string(server->https_port()) + "/echo"),
                                 .pinned_hosts = {{"localhost", {IpAddress::v4(127, 0, 0, 1)}}}});
  ASSERT_TRUE(by_name.has_value()) << by_name.error().text();
  EXPECT_EQ(by_name->status, 200);
}

TEST_F(HttpClient, TheCertificateMustNameTheHost) {
  const ScopedEnv trust{"SSL_CERT_FILE", server->ca_file().string()};
  const auto response =
      http_get({.url = url("https://velmora-test.invalid:" + std::to_string(server->https_port()) + "/echo"),
                .pinned_hosts = {{"velmora-test.invalid", {IpAddress::v4(127, 0, 0, 1)}}}});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::Tls) << response.error().text();
}

TEST_F(HttpClient, AClosedPortIsAConnectFailure) {
  const auto response = http_get({.url = url("http://127.0.0.2:" + std::to_string(server->http_port()) + "/")});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, HttpErrorKind::Connect) << response.error().text();
}

// The served folder of the loopback server: files, sidecars, placeholders.
TEST_F(HttpClient, TheLoopbackSiteServesFilesWithTheirSidecars) {
  const auto write = [&](const std::string& name, const std::string& content) {
    const auto path = server->site_folder() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream{path, std::ios::binary} << content;
  };
  write("index.html", "<p>home</p>");
  write("a/doc.json", "{}");
  write("a/moved.http", "@status 301\nLocation: http://127.0.0.1:${HTTP_PORT}/a/doc.json\n");
  write("a/plain.txt", "port ${HTTPS_PORT}");
  write("a/plain.txt.http", "@expand\n@no-content-type\nLink: <x>; rel=next\nLink: <y>\n");

  const auto home = http_get({.url = url(server->http_url("/"))});
  ASSERT_TRUE(home.has_value()) << home.error().text();
  EXPECT_EQ(home->body, "<p>home</p>");
  EXPECT_EQ(header_values(*home, "Content-Type"), std::vector<std::string_view>{"text/html"});

  const auto moved = http_get({.url = url(server->http_url("/a/moved")), .follow_redirect = follow_all()});
  ASSERT_TRUE(moved.has_value()) << moved.error().text();
  EXPECT_EQ(moved->url.href(), server->http_url("/a/doc.json"));
  EXPECT_EQ(header_values(*moved, "Content-Type"), std::vector<std::string_view>{"application/json"});

  const auto plain = http_get({.url = url(server->http_url("/a/plain.txt"))});
  ASSERT_TRUE(plain.has_value()) << plain.error().text();
  EXPECT_EQ(plain->body, "port " + std::to_string(server->https_port()));
  EXPECT_TRUE(header_values(*plain, "Content-Type").empty());
  EXPECT_EQ(header_values(*plain, "Link"), (std::vector<std::string_view>{"<x>; rel=next", "<y>"}));

  for (const char* hidden : {"/a/moved.http", "/../site/a/doc.json", "/a/missing.json"}) {
    const auto missing = http_get({.url = url(server->http_url(hidden))});
    ASSERT_TRUE(missing.has_value()) << missing.error().text();
    EXPECT_EQ(missing->status, 404) << hidden;
  }
}

// A response whose status line the client cannot read is a failure of the
// exchange, not of the URL, which was fine: the request went out.
TEST_F(HttpClient, AMalformedStatusLineIsATransferFailure) {
  const ScopedEnv trust{"SSL_CERT_FILE", server->ca_file().string()};
  const struct {
    std::string name;
    std::string sidecar;
  } answers[] = {
      {"four-digits", "@status-line HTTP/1.1 2000 OK\n"},
      {"negative", "@status-line HTTP/1.1 -20 Odd\n"},
      {"below-100", "@status-line HTTP/1.1 099 Odd\n"},
      {"zero", "@status-line HTTP/1.1 000 Odd\n"},
      {"interim-with-body", "@status 199\n"},
  };
  for (const auto& answer : answers) {
    std::ofstream{server->site_folder() / answer.name, std::ios::binary} << "body here";
    std::ofstream{server->site_folder() / (answer.name + ".http"), std::ios::binary} << answer.sidecar;
    for (const std::string& target : {server->http_url("/" + answer.name), server->https_url("/" + answer.name)}) {
      const auto response = http_get({.url = url(target)});
      ASSERT_FALSE(response.has_value()) << target << ": status " << response->status;
      EXPECT_EQ(response.error().kind, HttpErrorKind::Transfer) << target << ": " << response.error().text();
      EXPECT_TRUE(response.error().detail.starts_with("malformed response: ")) << response.error().text();
      EXPECT_FALSE(response.error().in_body) << target;
      EXPECT_EQ(response.error().url, target);
    }
  }
}

// The body of a status that the request does not use cannot fail it: once
// such a head has come, its status decides whatever becomes of the body (a
// TLS stream cut without close_notify, a connection dropped before the
// announced length), and a redirect is followed all the same.
TEST_F(HttpClient, AStatusItDoesNotUseDecidesWhateverBecomesOfItsBody) {
  const ScopedEnv trust{"SSL_CERT_FILE", server->ca_file().string()};
  const auto serve = [&](const std::string& name, const std::string& sidecar) {
    std::ofstream{server->site_folder() / name, std::ios::binary} << "not found, and then cut short";
    std::ofstream{server->site_folder() / (name + ".http"), std::ios::binary} << sidecar;
    return server->https_url("/" + name);
  };
  const struct {
    std::string address;
    std::uint16_t status;
  } cases[] = {
      {serve("cut-404", "@status 404\n@unframed cut\n"), 404},
      {serve("broken-404", "@status 404\n@break-after 5\n"), 404},
      {serve("cut-500", "@status 500\n@unframed cut\n"), 500},
      {serve("cut-302", "@status 302\nLocation: /status/200\n@unframed cut\n"), 200},
      {serve("broken-302", "@status 302\nLocation: /status/200\n@break-after 5\n"), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    std::string streamed;
    const HttpBodySink sink{.take = [&](std::string_view bytes) {
      streamed += bytes;
      return true;
    }};
    const auto collected = http_get({.url = url(c.address), .follow_redirect = follow_all()});
    const auto through_sink = http_get({.url = url(c.address), .follow_redirect = follow_all()}, sink);
    for (const auto* response : {&collected, &through_sink}) {
      ASSERT_TRUE(response->has_value()) << response->error().text();
      EXPECT_EQ((*response)->status, c.status);
      EXPECT_EQ((*response)->status_used, c.status == 200);
      EXPECT_EQ((*response)->body, c.status == 200 && response == &collected ? "status 200" : "");
    }
    EXPECT_EQ(streamed, c.status == 200 ? "status 200" : "");
  }
  // A body that the request uses still fails it when cut.
  const auto used = http_get({.url = url(serve("cut-200", "@unframed cut\n"))});
  ASSERT_FALSE(used.has_value());
  EXPECT_TRUE(used.error().in_body) << used.error().text();
}

// A head that cannot frame its message fails the exchange before its body
// is read: a status code run on into other text, or a Content-Length that
// is not one decimal number within range. Every answer of a redirect chain
// is judged; an interim 1xx head is read only for its status line; a head
// framed by chunked coding or without a body is asked nothing of its
// Content-Length; and a status that the request does not use still
// decides. The answers are written byte for byte.
TEST_F(HttpClient, AnAnswerWhoseHeadCannotFrameItIsAFailedExchange) {
  const ScopedEnv trust{"SSL_CERT_FILE", server->ca_file().string()};
  const auto serve = [&](const std::string& name, const std::string& answer) {
    std::ofstream{server->site_folder() / name, std::ios::binary} << answer;
    std::ofstream{server->site_folder() / (name + ".http"), std::ios::binary} << "@raw\n";
    return "/" + name;
  };
  const std::string body = std::string(2040, 'b');
  const auto ok = [&](const std::string& fields) { return "HTTP/1.1 200 OK\r\n" + fields + "\r\n" + body; };
  struct Case {
    std::string path;     // requested
    std::string failing;  // the path of the answer that fails the exchange, else empty
    std::string reason;   // after "malformed response: "
    std::uint16_t status = 0;
    std::string body{};
  };
  const Case cases[] = {
      {serve("cl-2-64", ok("Content-Length: 18446744073709551616\r\n")), "/cl-2-64", "the Content-Length is too large"},
      {serve("cl-10-30", ok("Content-Length: 1000000000000000000000000000000\r\n")), "/cl-10-30",
       "the Content-Length is too large"},
      {serve("cl-repeated", ok("Content-Length: 2040\r\nContent-Length: 1020\r\n")), "/cl-repeated",
       "the Content-Length values differ"},
      {serve("cl-list", ok("Content-Length: 1020, 2040\r\n")), "/cl-list", "the Content-Length values differ"},
      {serve("cl-hex", ok("Content-Length: 0x7f8\r\n")), "/cl-hex", "the Content-Length is not a decimal number"},
      {serve("cl-suffix", ok("Content-Length: 2040x\r\n")), "/cl-suffix", "the Content-Length is not a decimal number"},
      {serve("cl-signed", ok("Content-Length: +2040\r\n")), "/cl-signed", "the Content-Length is not a decimal number"},
      {serve("cl-word", ok("Content-Length: many\r\n")), "/cl-word", "Invalid Content-Length: value"},
      {serve("code-run-on", "HTTP/1.1 200garbage\r\nContent-Length: 2040\r\n\r\n" + body), "/code-run-on",
       "the status code is followed by neither a space nor the end of the line"},
      {serve("interim-run-on", "HTTP/1.1 100garbage\r\n\r\n" + ok("Content-Length: 2040\r\n")), "/interim-run-on",
       "the status code is followed by neither a space nor the end of the line"},
      {serve("moved-hex", "HTTP/1.1 302 Found\r\nLocation: /status/200\r\nContent-Length: 0x7f8\r\n\r\n" + body),
       "/moved-hex", "the Content-Length is not a decimal number"},
      {"/redirect?to=/cl-list", "/cl-list", "the Content-Length values differ"},
      // Well framed.
      {serve("cl-same-list", ok("Content-Length: 2040, 2040\r\n")), "", "", 200, body},
      {serve("cl-same-twice", ok("Content-Length: 2040\r\ncontent-length: 2040\r\n")), "", "", 200, body},
      {serve("code-alone", "HTTP/1.1 200\r\nContent-Length: 2040\r\n\r\n" + body), "", "", 200, body},
      {serve("chunked",
             "HTTP/1.1 200 OK\r\nContent-Length: 2040x\r\nTransfer-Encoding: chunked\r\n\r\n"
             "5\r\nhello\r\n0\r\nContent-Length: 2040x\r\n\r\n"),
       "", "", 200, "hello"},
      {serve("interim-hex", "HTTP/1.1 100 Continue\r\nContent-Length: 0x7f8\r\n\r\n" + ok("Content-Length: 2040\r\n")),
       "", "", 200, body},
      {serve("no-content", "HTTP/1.1 204 No Content\r\nContent-Length: 1020, 2040\r\n\r\n"), "", "", 204, ""},
      // The status decides.
      {serve("missing-hex", "HTTP/1.1 404 Not Found\r\nContent-Length: 0x7f8\r\n\r\n" + body), "", "", 404, ""},
      {serve("odd-list", "HTTP/1.1 600 Odd\r\nContent-Length: 1020, 2040\r\n\r\n" + body), "", "", 600, ""},
      {serve("unled-hex", "HTTP/1.1 302 Found\r\nContent-Length: 2040x\r\n\r\n" + body), "", "", 302, ""},
  };
  // The error's text, URL and whether it came in the body; or the status.
  const auto outcome = [](const std::expected<HttpResponse, HttpError>& response) {
    if (!response) {
      const HttpError& error = response.error();
      return fmt::format("{} at {}{}", error.text(), error.url, error.in_body ? " in the body" : "");
    }
    return fmt::format("status {}{}", response->status, response->status_used ? " used" : "");
  };
  for (const Case& c : cases) {
    for (const bool tls : {false, true}) {
      const auto address = [&](const std::string& path) {
        return tls ? server->https_url(path) : server->http_url(path);
      };
      SCOPED_TRACE(address(c.path));
      std::string streamed;
      const HttpBodySink sink{.take = [&](std::string_view bytes) {
        streamed += bytes;
        return true;
      }};
      const HttpRequest request{.url = url(address(c.path)), .follow_redirect = follow_all()};
      const auto collected = http_get(request);
      const auto through_sink = http_get(request, sink);
      const std::string expected =
          c.failing.empty()
              ? fmt::format("status {}{}", c.status, c.status < 300 ? " used" : "")
              : fmt::format("transfer failed: malformed response: {} at {}", c.reason, address(c.failing));
      EXPECT_EQ(outcome(collected), expected);
      EXPECT_EQ(outcome(through_sink), expected);
      EXPECT_EQ(collected ? collected->body : "", c.body);
      EXPECT_EQ(streamed, c.body);
    }
  }
}

TEST_F(HttpClient, ABodyCutShortIsATransferFailure) {
  const ScopedEnv trust{"SSL_CERT_FILE", server->ca_file().string()};
  for (const auto& address : {server->http_url("/break/5?total=10"), server->https_url("/break/5?total=10")}) {
    const auto broken = http_get({.url = url(address)});
    ASSERT_FALSE(broken.has_value()) << address;
    EXPECT_EQ(broken.error().kind, HttpErrorKind::Transfer) << broken.error().text();
    EXPECT_TRUE(broken.error().in_body);
  }
}

}  // namespace
}  // namespace velmora::platform
