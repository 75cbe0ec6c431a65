// did:web names, JWS headers and RFC 3339 date-times.

#include <gtest/gtest.h>

#include "velmora/signing/base64url.hpp"
#include "velmora/validate/did_web.hpp"
#include "velmora/validate/jws_header.hpp"
#include "velmora/validate/timestamp.hpp"

namespace velmora::validate {
namespace {

using Pieces = std::vector<std::string_view>;

// split_dots keeps empty pieces, so n dots give n+1 pieces: "." gives two empty pieces and ""
// gives one.
TEST(SplitDots, Pieces) {
  EXPECT_EQ(split_dots("h..s"), (Pieces{"h", "", "s"}));
  EXPECT_EQ(split_dots("abc"), (Pieces{"abc"}));
  EXPECT_EQ(split_dots("."), (Pieces{"", ""}));
  EXPECT_EQ(split_dots(""), (Pieces{""}));
}

TEST(JwsHeader, Members) {
  // Only the first dot-separated piece is decoded as the header. Absent kid and typ read as empty
  // strings, and members keeps every header member, including the unknown "x".
  auto header = parse_jws_header(signing::base64url_encode(R"({"alg":"ES256","x":[1]})") + "..sig");
  ASSERT_TRUE(header) << header.error().text();
  EXPECT_EQ(header->alg, "ES256");
  EXPECT_EQ(header->kid, "");
  EXPECT_EQ(header->typ, "");
  EXPECT_EQ(header->members.size(), 2u);
  // With no dots at all, the whole input is the header.
  header = parse_jws_header(signing::base64url_encode(R"({"alg":"a","kid":"k","typ":"t"})"));
  ASSERT_TRUE(header) << header.error().text();
  EXPECT_EQ(header->kid, "k");
  EXPECT_EQ(header->typ, "t");
  EXPECT_EQ(header_string_member(header->members, "nothing"), std::string());
  // A non-string member whose name merely resembles "kid" does not fail the parse.
  EXPECT_EQ(parse_jws_header(signing::base64url_encode(R"({"alg":"a","k\"id":1})") + "..s").has_value(), true);
  // The error text escapes the quote inside the member name.
  EXPECT_EQ(header_string_member(model::JsonObject::from_document_order({{"a\"b", 1}}), "a\"b").error().text(),
            "header member \"a\\\"b\" is not a string");
}

TEST(JwsHeader, KindsAndTypes) {
  EXPECT_EQ(required_typ(SignedDocumentKind::Catalog), "velmora+jws");
  EXPECT_EQ(required_typ(SignedDocumentKind::TrustManifest), "velmora-trust-manifest+jws");
}

TEST(DidWeb, DomainPattern) {
  const std::string label63(63, 'a');
  // The domain is 63+1+63+1+63+1+61 = 253 characters: the longest accepted. One more character, or
  // a 64-character label, is refused.
  const std::string domain253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  ASSERT_EQ(domain253.size(), 253u);
  // Domains must be lowercase, with no empty labels, no hyphen at either end of a label and no
  // underscore. A double hyphen inside a label is allowed, and a dotted quad is refused.
  const std::pair<std::string, bool> cases[] = {
      {"example.com", true},
      {"a", true},
      {"a-b.c1", true},
      {"x--y.z", true},
      {domain253, true},
      {domain253 + "b", false},
      {label63 + ".com", true},
      {label63 + "a.com", false},
      {"Example.com", false},
      {"a..b", false},
      {"a.", false},
      {"-a.b", false},
      {"a-.b", false},
      {"a_b", false},
      {"127.0.0.1", false},
      {"1.2.3.4", false},
      {"::1", false},
      {"", false},
  };
  for (const auto& [text, ok] : cases) EXPECT_EQ(matches_domain_pattern(text), ok) << text;
}

// A domain is no address in any form that the URL reader reads as one, nor
// one that it refuses for a last label that is a number: a DID document
// could not be fetched from either. Digits and punycode inside the labels
// of a domain are fine.
TEST(DidWeb, AddressesInEveryFormAreNoDomains) {
  const std::pair<std::string, bool> cases[] = {
      {"127.0.0.1", false},
      {"2130706433", false},
      {"0x7f.0.0.1", false},
      {"0177.0.0.1", false},
      {"1.2.3", false},
      {"134744072", false},
      {"0x8.0x8.0x8.0x8", false},
      {"0x7f.1", false},
      {"1.2.3.4.5", false},
      {"256.1.1.1", false},
      {"1.2.3.256", false},
      {"example.0x1", false},
      {"::1", false},
      {"::ffff:127.0.0.1", false},
      {"[::1]", false},
      {"1example.com", true},
      {"a.1b", true},
      {"1b", true},
      {"0x7g.com", true},
      {"123.example", true},
      {"xn--nxasmq6b.com", true},
      {"xn--bcher-kva.example", true},
      {"example.xn--p1ai", true},
  };
  // All four readers of a domain must agree on each case. A domain the pattern refuses yields no
  // root DID, no document URL and no publisher match.
  for (const auto& [domain, ok] : cases) {
    EXPECT_EQ(matches_domain_pattern(domain), ok) << domain;
    EXPECT_EQ(is_root_did_web("did:web:" + domain), ok) << domain;
    EXPECT_EQ(did_web_document_url("did:web:" + domain).has_value(), ok) << domain;
    EXPECT_EQ(is_publisher_signer("urn:qor:" + domain + ":x", "did:web:" + domain), ok) << domain;
  }
}

TEST(DidWeb, RootDids) {
  // A root DID is exactly the lowercase "did:web:" prefix followed by one domain. An encoded port,
  // extra path segments, an address or an empty domain are refused.
  const std::pair<std::string, bool> cases[] = {
      {"did:web:example.com", true},         {"did:web:Example.com", false},
      {"did:web:example.com%3A8443", false}, {"did:web:example.com:user:alice", false},
      {"did:web:192.168.0.1", false},        {"did:web:", false},
      {"DID:web:example.com", false},        {"did:key:example.com", false},
  };
  for (const auto& [text, ok] : cases) {
    EXPECT_EQ(is_root_did_web(text), ok) << text;
    EXPECT_EQ(did_web_document_url(text).has_value(), ok) << text;
  }
  EXPECT_EQ(did_web_document_url("did:web:a.example"), "https://a.example/.well-known/did.json");
}

TEST(DidWeb, PublisherSigner) {
  // The identifier must be "urn:qor:" plus exactly the signer's domain, followed by either its end
  // or ':'. The signer must be that domain's root did:web, with no fragment, and a subdomain on
  // either side fails. Both sides being equal does not help when the domain fails the pattern.
  const struct {
    std::string identifier, signer;
    bool publisher;
  } cases[] = {
      {"urn:qor:example.com:model:1", "did:web:example.com", true},
      {"urn:qor:example.com", "did:web:example.com", true},
      {"urn:qor:example.com:", "did:web:example.com", true},
      {"urn:qor:example.com:x", "did:web:sub.example.com", false},
      {"urn:qor:sub.example.com:x", "did:web:example.com", false},
      {"urn:qor:example.com:x", "did:web:example.com#k1", false},
      {"urn:qor:example.com:x", "did:web:example.co", false},
      {"urn:qor:", "did:web:", false},
      {"urn:qor::x", "did:web:", false},
      {"urn:qor:Example.com:x", "did:web:Example.com", false},
      {"urn:qor:1.2.3.4:x", "did:web:1.2.3.4", false},
      {"urn:velmora:example.com:x", "did:web:example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_publisher_signer(c.identifier, c.signer), c.publisher) << c.identifier;
}

TEST(Rfc3339, Instants) {
  const auto at = [](std::string_view text) { return parse_rfc3339(text); };
  ASSERT_TRUE(at("1970-01-01T00:00:00Z"));
  EXPECT_EQ(*at("1970-01-01T00:00:00Z"), (UtcDateTime{0, 0}));
  // Offsets are subtracted to reach UTC, a lowercase t and z are accepted, and -00:00 equals Z.
  EXPECT_EQ(*at("2024-02-29T12:00:00.25Z"), (UtcDateTime{1709208000, 250'000'000}));
  EXPECT_EQ(*at("2025-01-01T01:00:00+01:00"), *at("2025-01-01T00:00:00Z"));
  EXPECT_EQ(*at("2024-12-31T19:00:00-05:00"), *at("2025-01-01T00:00:00Z"));
  EXPECT_EQ(*at("2025-01-01t00:00:00z"), *at("2025-01-01T00:00:00Z"));
  // Fraction digits past nine are cut: .123456789123 gives 123456789 ns. Before 1970 the seconds
  // go negative while the nanoseconds stay non-negative.
  EXPECT_EQ(*at("1969-12-31T23:59:59.123456789123Z"), (UtcDateTime{-1, 123'456'789}));
  EXPECT_EQ(*at("0000-01-01T00:00:00Z"), (UtcDateTime{-62167219200, 0}));
  EXPECT_EQ(*at("9999-12-31T23:59:59Z"), (UtcDateTime{253402300799, 0}));
  // Second 60 reads as the last nanosecond of the second before it, 1483228799 s plus 999999999
  // ns. The +01:00 form maps to the same instant. Since "12:00:60Z" is refused, second 60 passes
  // only at 23:59 UTC here.
  EXPECT_EQ(*at("2016-12-31T23:59:60Z"), (UtcDateTime{1483228799, 999'999'999}));
  EXPECT_EQ(*at("2017-01-01T00:59:60+01:00"), *at("2016-12-31T23:59:60Z"));
  EXPECT_EQ(*at("2025-01-01T00:00:00-00:00"), *at("2025-01-01T00:00:00Z"));
}

TEST(Rfc3339, Refusals) {
  // Refused here are: surrounding spaces, a missing offset, a space separator, one-digit fields,
  // impossible dates (2023 is no leap year, April has 30 days), hour 24, minute 60, an empty
  // fraction, an offset without a colon or out of range, a signed or five-digit year, "UTC" in
  // place of Z, and a comma fraction.
  for (const char* text : {"",
                           "2024-01-01",
                           "2024-01-01T00:00:00",
                           "2024-01-01 00:00:00Z",
                           "2024-1-01T00:00:00Z",
                           "2024-13-01T00:00:00Z",
                           "2024-00-01T00:00:00Z",
                           "2023-02-29T00:00:00Z",
                           "2024-04-31T00:00:00Z",
                           "2024-01-01T24:00:00Z",
                           "2024-01-01T00:60:00Z",
                           "2024-01-01T12:00:60Z",
                           "2024-01-01T00:00:00.Z",
                           "2024-01-01T00:00:00+0100",
                           "2024-01-01T00:00:00+24:00",
                           "2024-01-01T00:00:00+01:60",
                           "2024-01-01T00:00:00Z ",
                           " 2024-01-01T00:00:00Z",
                           "+2024-01-01T00:00:00Z",
                           "12024-01-01T00:00:00Z",
                           "2024-01-01T00:00:00UTC",
                           "2024-01-01T00:00:00,5Z"}) {
    EXPECT_FALSE(parse_rfc3339(text)) << text;
  }
}

TEST(Rfc3339, ClockReadings) {
  using namespace std::chrono;
  // 1.5 s after midnight becomes 1748736001 s plus 500000000 ns. One nanosecond before the epoch
  // becomes -1 s plus 999999999 ns, keeping the nanoseconds within 0..999999999.
  EXPECT_EQ(utc_date_time(sys_days(year(2025) / 6 / 1) + milliseconds(1500)), (UtcDateTime{1748736001, 500'000'000}));
  EXPECT_EQ(utc_date_time(system_clock::time_point(-nanoseconds(1))), (UtcDateTime{-1, 999'999'999}));
}

}  // namespace
}  // namespace velmora::validate
