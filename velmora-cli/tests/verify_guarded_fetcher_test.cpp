/*
 * Tests the guarded fetcher and its helpers: is_disallowed_address judges single addresses,
 * did_override_url turns a did:web DID into its document URL or an error text, and
 * GuardedFetcher::fetch serves a fixed override map and refuses offline, non-https and
 * address-host URLs before any lookup. It then resolves the host under a time limit, refuses if
 * any answer is disallowed, connects only to vetted addresses, and limits accepted statuses and
 * body size. Offline tests inject a FakeResolver; network tests run a LoopbackServer whose CA file
 * is given through SSL_CERT_FILE.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.hpp"
#include "verify/guarded_fetcher.hpp"

namespace velmora::cli {
namespace {

using platform::HttpError;
using platform::IpAddress;
using velmora::testing::LoopbackServer;
using velmora::testing::ScopedEnv;

// A text that fails to parse fails the test with that text, and a default IpAddress is returned so
// the remaining cases still run.
IpAddress ip(std::string_view text) {
  auto parsed = IpAddress::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(IpAddress{});
}

// Each refused range is probed at its first and last address and just outside them, and the IPv6
// forms that embed an IPv4 address are judged by that embedded address.
TEST(GuardedFetcherAddresses, RefusesExactlyTheTable) {
  struct Case {
    std::string_view address;
    bool refused;
  };
  const Case cases[] = {
      {"0.0.0.0", true},
      {"0.0.0.1", false},
      {"0.255.255.255", false},
      {"10.0.0.0", true},
      {"10.255.255.255", true},
      {"11.0.0.0", false},
      {"100.63.255.255", false},
      {"100.64.0.0", true},
      {"100.127.255.255", true},
      {"100.128.0.1", false},
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"128.0.0.0", false},
      {"169.254.1.1", true},
      {"169.253.255.255", false},
      {"172.15.255.255", false},
      {"172.16.0.0", true},
      {"172.31.255.255", true},
      {"172.32.0.0", false},
      {"192.0.0.1", false},
      {"192.0.2.1", true},
      {"192.0.3.0", false},
      {"192.168.0.1", true},
      {"192.169.0.0", false},
      {"198.18.0.1", false},
      {"198.51.100.7", true},
      {"198.51.101.0", false},
      {"203.0.113.7", true},
      {"203.0.114.0", false},
      {"223.255.255.255", false},
      {"224.0.0.1", true},
      {"239.255.255.255", true},
      {"240.0.0.1", false},
      {"255.255.255.254", false},
      {"255.255.255.255", true},
      {"8.8.8.8", false},
      {"::", true},
      {"::1", true},
      {"::2", false},
      {"::8.8.8.8", false},
      {"fe80::1", true},
      {"febf::1", true},
      {"fec0::1", true},
      {"feff::1", true},
      {"fc00::1", true},
      {"fdff::1", true},
      {"fe00::1", false},
      {"ff02::1", true},
      {"2001:db8::1", false},
      {"2606:4700::1", false},
      {"::ffff:127.0.0.1", true},
      {"::ffff:10.1.2.3", true},
      {"::ffff:8.8.8.8", false},
      {"::ffff:0.0.0.1", false},
      {"::fffe:127.0.0.1", false},
      // IPv6 forms that carry an IPv4 address are judged by it.
      {"::a00:5", true},
      {"::ffff:0:a00:5", true},
      {"::ffff:0:808:808", false},
      {"64:ff9b::a00:5", true},
      {"64:ff9b::7f00:1", true},
      {"64:ff9b::808:808", false},
      {"64:ff9b:1::a00:5", true},
      {"64:ff9b:1:a00:0:500::", true},
      {"64:ff9b:1:1234:5678:9abc:808:808", false},
      {"2002:a00:5::1", true},
      {"2002:c0a8:101::", true},
      {"2002:808:808::1", false},
      {"2001::1", true},
      {"2001:0:4136:e378:8000:63bf:3fff:fdd2", true},
      {"2001:1::1", false},
  };
  // The address is streamed into each failure so a mismatch names its case.
  for (const Case& c : cases) {
    EXPECT_EQ(is_disallowed_address(ip(c.address)), c.refused) << c.address;
  }
}

// Valid DIDs map to the https well-known did.json URL of their domain. A wrong method or an
// upper-case prefix gives "is not a did:web DID", and every other malformed domain gives the one
// "root ... lowercase domain" error: empty, upper case, encoded port, path, trailing dot, hyphen
// at a label's edge, empty label, whitespace or an address. Labels may start with a digit, and a
// tab in the DID is shown as backslash-t.
TEST(GuardedFetcherOverrideUrl, KeysOnlyRootLowerCaseDomains) {
  struct Case {
    std::string_view did;
    std::string_view result;
  };
  const Case cases[] = {
      {"did:web:example.com", "https://example.com/.well-known/did.json"},
      {"did:web:a", "https://a/.well-known/did.json"},
      {"did:web:-x..y-", "\"did:web:-x..y-\" must be a root did:web DID with a lowercase domain"},
      {"did:web:-a.com", "\"did:web:-a.com\" must be a root did:web DID with a lowercase domain"},
      {"did:web:a..com", "\"did:web:a..com\" must be a root did:web DID with a lowercase domain"},
      {"did:web:.a.com", "\"did:web:.a.com\" must be a root did:web DID with a lowercase domain"},
      {"did:web:a-.com", "\"did:web:a-.com\" must be a root did:web DID with a lowercase domain"},
      {"did:web:a.-b", "\"did:web:a.-b\" must be a root did:web DID with a lowercase domain"},
      {"did:key:z6Mk", "\"did:key:z6Mk\" is not a did:web DID"},
      {"DID:web:example.com", "\"DID:web:example.com\" is not a did:web DID"},
      {"did:web:", "\"did:web:\" must be a root did:web DID with a lowercase domain"},
      {"did:web:Example.com", "\"did:web:Example.com\" must be a root did:web DID with a lowercase domain"},
      {"did:web:example.com%3A8443",
       "\"did:web:example.com%3A8443\" must be a root did:web DID with a lowercase domain"},
      {"did:web:example.com:users:alice",
       "\"did:web:example.com:users:alice\" must be a root did:web DID with a lowercase domain"},
      {"did:web:example.com/x", "\"did:web:example.com/x\" must be a root did:web DID with a lowercase domain"},
      {"did:web:example.com.", "\"did:web:example.com.\" must be a root did:web DID with a lowercase domain"},
      {"did:web:192.0.2.1", "\"did:web:192.0.2.1\" must be a root did:web DID with a lowercase domain"},
      {"did:web:1example.com", "https://1example.com/.well-known/did.json"},
      {"did:web:a.1b", "https://a.1b/.well-known/did.json"},
      {"did:web:ex ample", "\"did:web:ex ample\" must be a root did:web DID with a lowercase domain"},
      {"did:web:ex\tample", "\"did:web:ex\\tample\" must be a root did:web DID with a lowercase domain"},
  };
  for (const Case& c : cases) {
    const auto url = did_override_url(c.did);
    // Either the URL or the error text is compared with the one expected string.
    EXPECT_EQ(url ? *url : url.error(), c.result) << c.did;
  }
}

// A domain that the URL reader reads as an address, in any of its forms, or
// refuses for a last label that is a number, keys no document.
TEST(GuardedFetcherOverrideUrl, RefusesAddressesInEveryFormTheUrlReaderReads) {
  // Decimal, hexadecimal, octal, shortened and over-long dotted forms are all refused with the
  // same text as other bad domains.
  for (const std::string domain :
       {"2130706433", "0x7f.0.0.1", "0177.0.0.1", "1.2.3", "134744072", "0x8.0x8.0x8.0x8", "1.2.3.4.5", "256.1.1.1"}) {
    const std::string did = "did:web:" + domain;
    const auto url = did_override_url(did);
    EXPECT_EQ(url ? *url : url.error(), "\"" + did + "\" must be a root did:web DID with a lowercase domain");
  }
}

// A name lookup that answers from a table and records every question.
struct FakeResolver {
  // Names not in this map fail the lookup with a NameResolution error.
  std::map<std::string, std::expected<std::vector<IpAddress>, HttpError>> answers;
  // One "name:port" per lookup, in call order, so tests can show when no lookup happened or how
  // many did.
  std::vector<std::string> asked;

  // The lambda captures this, so the FakeResolver must outlive every fetch made through the
  // returned resolver.
  platform::HostResolver resolver() {
    return [this](std::string_view name, std::uint16_t port) -> std::expected<std::vector<IpAddress>, HttpError> {
      asked.push_back(std::string(name) + ":" + std::to_string(port));
      const auto found = answers.find(std::string(name));
      if (found == answers.end())
        return std::unexpected(HttpError{platform::HttpErrorKind::NameResolution, "unknown name", {}});
      return found->second;
    };
  }
};

// Folds both outcomes into one prefixed string, so one EXPECT_EQ checks the kind of result and its
// text together.
std::string outcome(const std::expected<std::string, std::string>& result) {
  return result ? "bytes: " + *result : "error: " + result.error();
}

// The second constructor argument turns on offline mode. Overrides match only the exact URL, so a
// trailing slash or an upper-case host misses; with offline on, every miss, even an unparsable
// URL, is refused with its URL and no lookup happens.
TEST(GuardedFetcherSteps, ServesOverridesExactlyAndOfflineRefusesTheRest) {
  FakeResolver names;
  GuardedFetcher fetcher({{"https://example.com/.well-known/did.json", "{\"id\":1}"}}, true,
                         FetchNetwork{names.resolver(), {}});
  EXPECT_EQ(outcome(fetcher.fetch("https://example.com/.well-known/did.json")), "bytes: {\"id\":1}");
  EXPECT_EQ(outcome(fetcher.fetch("https://example.com/.well-known/did.json/")),
            "error: not fetched: https://example.com/.well-known/did.json/ (--offline)");
  EXPECT_EQ(outcome(fetcher.fetch("https://Example.com/.well-known/did.json")),
            "error: not fetched: https://Example.com/.well-known/did.json (--offline)");
  EXPECT_EQ(outcome(fetcher.fetch("http://[::1/")), "error: not fetched: http://[::1/ (--offline)");
  EXPECT_TRUE(names.asked.empty());
}

// Refusals come in order: URL parse, then scheme (an upper-case HTTPS passes to the next check),
// then an address host in any form the URL reader accepts. All of them come before the resolver,
// so nothing is asked.
TEST(GuardedFetcherSteps, RefusesBeforeAnyNameLookup) {
  FakeResolver names;
  GuardedFetcher fetcher({}, false, FetchNetwork{names.resolver(), {}});
  struct Case {
    std::string_view url;
    std::string_view error;
  };
  const Case cases[] = {
      {"not a url", "invalid URL not a url: relative URL without a base"},
      {"http://example.com/x", "refusing non-https URL http://example.com/x"},
      {"file:///etc/passwd", "refusing non-https URL file:///etc/passwd"},
      {"HTTPS://127.0.0.1/did.json", "refusing IP address host in HTTPS://127.0.0.1/did.json"},
      {"https://[::1]:8443/x", "refusing IP address host in https://[::1]:8443/x"},
      {"https://0x7f.1/x", "refusing IP address host in https://0x7f.1/x"},
      {"https://2130706433/x", "refusing IP address host in https://2130706433/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(fetcher.fetch(c.url)), "error: " + std::string(c.error)) << c.url;
  }
  EXPECT_TRUE(names.asked.empty());
}

// Every answer is vetted, not just the first: the mixed name's first address passes, but the
// refusal names the first disallowed one. An empty answer list and a failed lookup each get their
// own error, and the port passed to the lookup is 443 unless the URL gives one.
TEST(GuardedFetcherSteps, VetsEveryResolvedAddress) {
  FakeResolver names;
  names.answers["doc.example"] = std::vector{ip("203.0.113.7")};
  names.answers["mixed.example"] = std::vector{ip("8.8.8.8"), ip("10.0.0.1"), ip("192.168.1.1")};
  names.answers["mapped.example"] = std::vector{ip("::ffff:127.0.0.1")};
  names.answers["empty.example"] = std::vector<IpAddress>{};
  GuardedFetcher fetcher({}, false, FetchNetwork{names.resolver(), {}});
  EXPECT_EQ(outcome(fetcher.fetch("https://doc.example/a")),
            "error: doc.example resolves to disallowed address 203.0.113.7");
  EXPECT_EQ(outcome(fetcher.fetch("https://mixed.example:8443/a")),
            "error: mixed.example resolves to disallowed address 10.0.0.1");
  EXPECT_EQ(outcome(fetcher.fetch("https://mapped.example/a")),
            "error: mapped.example resolves to disallowed address ::ffff:127.0.0.1");
  EXPECT_EQ(outcome(fetcher.fetch("https://empty.example/a")), "error: empty.example has no addresses");
  EXPECT_EQ(outcome(fetcher.fetch("https://nowhere.example/a")), "error: cannot resolve nowhere.example: unknown name");
  EXPECT_EQ(names.asked, (std::vector<std::string>{"doc.example:443", "mixed.example:8443", "mapped.example:443",
                                                   "empty.example:443", "nowhere.example:443"}));
}

TEST(GuardedFetcherSteps, TheNameLookupRunsUnderTheTimeLimit) {
  // A lookup that answers only once the fetch has returned (or after a
  // minute, with an address the vetting refuses, should the fetch wait for
  // it); it owns everything it uses, as it outlives the fetch.
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
  };
  // Held by shared_ptr and captured by value, so the lookup thread can still use the mutex and
  // condition variable after the fetch and the test scope have let go.
  const auto gate = std::make_shared<Gate>();
  const platform::HostResolver silent = [gate](std::string_view, std::uint16_t) {
    std::unique_lock lock(gate->mutex);
    gate->opened.wait_for(lock, std::chrono::minutes(1), [&] { return gate->open; });
    return std::expected<std::vector<IpAddress>, HttpError>(std::vector{IpAddress::v4(8, 8, 8, 8)});
  };
  // The third FetchNetwork field is the time limit: 200 ms here, against a lookup that waits up to
  // a minute.
  GuardedFetcher fetcher({}, false, FetchNetwork{silent, {}, std::chrono::milliseconds(200)});
  EXPECT_EQ(outcome(fetcher.fetch("https://silent.example/a")),
            "error: cannot resolve silent.example: no answer within the time limit");
  {
    // Opening the gate under the lock and then notifying releases the abandoned lookup right away
    // instead of leaving it waiting out its minute.
    const std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->opened.notify_all();
}

TEST(GuardedFetcherSteps, WhatTheLookupThrowsReachesTheCaller) {
  // The lookup runs on a thread of its own; running out of memory there
  // must not end the process but come back to the fetching thread.
  const platform::HostResolver exhausted = [](std::string_view,
                                              std::uint16_t) -> std::expected<std::vector<IpAddress>, HttpError> {
    // The exception is raised on the lookup's own thread and must reach the test's thread through
    // fetch.
    throw std::bad_alloc();
  };
  GuardedFetcher fetcher({}, false, FetchNetwork{exhausted, {}});
  EXPECT_THROW((void)fetcher.fetch("https://doc.example/a"), std::bad_alloc);
}

class GuardedFetcherNetwork : public ::testing::Test {
 protected:
  // The server starts before the CA path is known, so SSL_CERT_FILE is set here rather than as a
  // member initializer; a failed start fails the test with the server's error text.
  void SetUp() override {
    auto started = LoopbackServer::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    server = std::move(*started);
    cert_file.emplace("SSL_CERT_FILE", server->ca_file().string());
  }

  // A fetcher whose name lookup sends "localhost" to `address` and lets that
  // one loopback address pass the vetting.
  GuardedFetcher loopback_fetcher(std::string_view address = "127.0.0.1") {
    // The second FetchNetwork field exempts this one address from the vetting, which would
    // otherwise refuse loopback.
    names.answers["localhost"] = std::vector{ip(address)};
    return GuardedFetcher({}, false, FetchNetwork{names.resolver(), {ip(address)}});
  }

  // A host name rather than an address, so each fetch goes through the name lookup instead of
  // being refused as an address host.
  std::string url(std::string_view path) const {
    return "https://localhost:" + std::to_string(server->https_port()) + std::string(path);
  }

  std::unique_ptr<LoopbackServer> server;
  FakeResolver names;
  // SSL_CERT_DIR is unset, so the server's CA comes only from SSL_CERT_FILE.
  ScopedEnv no_cert_dir{"SSL_CERT_DIR", std::nullopt};
  std::optional<ScopedEnv> cert_file;
  // A proxy of the environment must not be used.
  ScopedEnv https_proxy{"https_proxy", "http://127.0.0.1:9"};
  ScopedEnv https_proxy_upper{"HTTPS_PROXY", "http://127.0.0.1:9"};
  ScopedEnv all_proxy{"ALL_PROXY", "http://127.0.0.1:9"};
};

TEST_F(GuardedFetcherNetwork, FetchesTheBodyDirectlyFromTheVettedAddress) {
  auto fetcher = loopback_fetcher();
  // Two fetches make two lookups, as names.asked shows below.
  EXPECT_EQ(outcome(fetcher.fetch(url("/bytes/5"))), "bytes: aaaaa");
  const auto echo = fetcher.fetch(url("/echo"));
  ASSERT_TRUE(echo.has_value()) << echo.error();
  EXPECT_TRUE(echo->starts_with("GET /echo\n")) << *echo;
  // The echoed request shows the method and path, and that no User-Agent header was sent.
  EXPECT_EQ(echo->find("User-Agent"), std::string::npos) << *echo;
  EXPECT_EQ(names.asked, (std::vector<std::string>{"localhost:" + std::to_string(server->https_port()),
                                                   "localhost:" + std::to_string(server->https_port())}));
}

TEST_F(GuardedFetcherNetwork, ConnectsOnlyToTheVettedAddresses) {
  // The system would find the server at 127.0.0.1; the pin says 127.0.0.2,
  // where nothing listens.
  auto fetcher = loopback_fetcher("127.0.0.2");
  const auto result = fetcher.fetch(url("/bytes/5"));
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("cannot fetch " + url("/bytes/5") + ": ")) << result.error();
}

TEST_F(GuardedFetcherNetwork, RefusesStatusesOutsideSuccessAndRedirects) {
  auto fetcher = loopback_fetcher();
  // The redirect is built to a URL that would succeed, so any result other than a refusal means it
  // was followed.
  const std::string redirect = url("/redirect?code=301&to=" + url("/bytes/5"));
  // A refused status whose body the server cuts short is refused for its status.
  std::ofstream(server->site_folder() / "cut-404", std::ios::binary) << "gone";
  // The sidecar file gives the 404 status and a body cut short, to check that the status refusal
  // comes before any transfer failure.
  std::ofstream(server->site_folder() / "cut-404.http", std::ios::binary) << "@status 404\n@unframed cut\n";
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {url("/status/404"), url("/status/404") + " returned 404 Not Found"},
      {url("/status/500"), url("/status/500") + " returned 500 Internal Server Error"},
      {url("/status/299"), ""},
      {url("/status/599"), url("/status/599") + " returned 599 <unknown status code>"},
      {redirect, redirect + " returned 301 Moved Permanently"},
      {url("/cut-404"), url("/cut-404") + " returned 404 Not Found"},
  };
  for (const Case& c : cases) {
    const auto result = fetcher.fetch(c.url);
    // An empty expected error stands for success: status 299 is within the success range and its
    // body is returned.
    if (c.error.empty()) {
      EXPECT_EQ(outcome(result), "bytes: status 299");
    } else {
      EXPECT_EQ(outcome(result), "error: " + c.error);
    }
  }
}

// A redirect is refused with its status, and its body, like that of any
// status the fetcher does not use, is read no further than a small part:
// the server sends 8 MiB as fast as they are read and counts what its
// socket took before the fetcher closed the connection. That count holds
// the small part and what the two sockets' buffers took besides (some
// hundred KiB); a fetcher that read on would take all 8 MiB, at once.
TEST_F(GuardedFetcherNetwork, ReadsLittleOfTheBodyOfARefusedStatus) {
  const std::size_t size = 8 * 1024 * 1024;
  const std::string body(size, 'r');
  const struct {
    std::string name;
    std::string head;
    std::string status;
  } answers[] = {
      {"found.bin", "@status 302\n", "302 Found"},
      {"moved.bin", "@status 301\nLocation: /bytes/5\n", "301 Moved Permanently"},
      {"odd.bin", "@status 600\n", "600 <unknown status code>"},
  };
  auto fetcher = loopback_fetcher();
  for (const auto& answer : answers) {
    std::ofstream(server->site_folder() / answer.name, std::ios::binary) << body;
    // The sidecar sets the status and asks the server to count what it sent for this file.
    std::ofstream(server->site_folder() / (answer.name + ".http"), std::ios::binary) << answer.head << "@count-sent\n";
    const std::string target = url("/" + answer.name);
    EXPECT_EQ(outcome(fetcher.fetch(target)), "error: " + target + " returned " + answer.status);

    // The count is read over plain HTTP with no proxy, outside the guarded fetcher.
    const auto sent = platform::http_get({.url = *platform::Url::parse(server->http_url("/sent?path=/" + answer.name)),
                                          .proxy = platform::ProxyUse::None});
    ASSERT_TRUE(sent.has_value()) << sent.error().text();
    ASSERT_EQ(sent->status, 200) << answer.name;
    // Under half of the 8 MiB, that is under 4 MiB, leaves room for socket buffers but not for a
    // fetcher that read the whole body.
    EXPECT_LT(std::stoull(sent->body), size / 2) << answer.name;
  }
}

TEST_F(GuardedFetcherNetwork, CapsTheBodyAtSixteenMebibytes) {
  auto fetcher = loopback_fetcher();
  // Exactly 16 × 1024 × 1024 = 16777216 bytes is accepted.
  const auto exact = fetcher.fetch(url("/bytes/16777216"));
  ASSERT_TRUE(exact.has_value()) << exact.error();
  EXPECT_EQ(exact->size(), 16777216u);
  // The capacity check shows the buffer was not grown past the limit while reading.
  EXPECT_LE(exact->capacity(), guarded_body_limit + 1);
  // One byte over, the same sent chunked, and far over all fail with the one limit error naming
  // the URL.
  for (std::string_view path : {"/bytes/16777217", "/bytes/16777217?chunked=1", "/bytes/40000000"}) {
    EXPECT_EQ(outcome(fetcher.fetch(url(path))), "error: " + url(path) + " exceeds 16777216 bytes");
  }
}

TEST_F(GuardedFetcherNetwork, TheTransferGetsOnlyWhatTheLookupLeft) {
  const platform::HostResolver slow = [](std::string_view, std::uint16_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return std::expected<std::vector<IpAddress>, HttpError>(std::vector{IpAddress::v4(127, 0, 0, 1)});
  };
  // The 2000 ms limit covers lookup and transfer together; the slow lookup uses 400 ms of it.
  GuardedFetcher fetcher({}, false, FetchNetwork{slow, {IpAddress::v4(127, 0, 0, 1)}, std::chrono::milliseconds(2000)});
  const std::string target = url("/slow-head?ms=1800");
  // The lookup leaves at most 1600 ms of the 2000; a transfer that got the
  // whole limit would see the head that the server sends after 1800 ms.
  const auto result = fetcher.fetch(target);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("cannot fetch " + target + ": timed out")) << result.error();
}

TEST_F(GuardedFetcherNetwork, FailuresDuringTheTransferNameTheUrl) {
  auto fetcher = loopback_fetcher();
  // A body with no length, ended by the server in the notify way, is accepted whole.
  EXPECT_EQ(outcome(fetcher.fetch(url("/unframed/100?end=notify"))), "bytes: " + std::string(100, 'a'));
  // A body cut short and a 300000-byte head both fail as transfer failures naming the URL.
  for (const std::string& target : {url("/unframed/100?end=cut"), url("/long-head/1?size=300000")}) {
    const auto result = fetcher.fetch(target);
    ASSERT_FALSE(result.has_value()) << target;
    EXPECT_TRUE(result.error().starts_with("cannot fetch " + target + ": transfer failed: ")) << result.error();
  }
}

TEST_F(GuardedFetcherNetwork, AHostThePinCannotHoldIsNeverLookedUpAgain) {
  // The name resolves to an allowed address, but the host's leading hyphen keeps the pin from
  // holding it.
  names.answers["-doc.localhost"] = std::vector{ip("127.0.0.1")};
  GuardedFetcher fetcher({}, false, FetchNetwork{names.resolver(), {ip("127.0.0.1")}});
  const std::string target = "https://-doc.localhost:" + std::to_string(server->https_port()) + "/bytes/5";
  EXPECT_EQ(outcome(fetcher.fetch(target)),
            "error: cannot fetch " + target + ": the host has no vetted address: -doc.localhost");
  // A single entry: the transfer step does not look the name up a second time.
  EXPECT_EQ(names.asked, std::vector<std::string>{"-doc.localhost:" + std::to_string(server->https_port())});
}

TEST_F(GuardedFetcherNetwork, TheCommandsFetcherNeverReachesLoopback) {
  // The fetcher the verify command builds: the system's resolver and the
  // whole address table, whatever the environment says.
  GuardedFetcher fetcher({}, false);
  const auto result = fetcher.fetch(url("/bytes/5"));
  ASSERT_FALSE(result.has_value());
  // Only the prefix is checked, because which loopback address the system returns first is not
  // fixed.
  EXPECT_TRUE(result.error().starts_with("localhost resolves to disallowed address ")) << result.error();
}

}  // namespace
}  // namespace velmora::cli
