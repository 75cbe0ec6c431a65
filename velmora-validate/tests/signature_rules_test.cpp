// The form of signatures and of their JWS protected headers.

#include "validation_fixture.hpp"

namespace velmora::validate {
namespace {

using testing::detached_jws;
using testing::validate_text;
using Lines = std::vector<std::string>;

// A catalog whose own signature has these members.
std::string signed_catalog(std::string_view signer, std::string_view issued_at, std::string_view jws,
                           std::string_view expires_at = "") {
  // The JSON is built by concatenation without escaping, so arguments must not hold quotes or
  // backslashes. The profile is fixed to did-web-v1, and an empty expires_at leaves expiresAt out
  // entirely.
  std::string s = R"({"specVersion":"1.0","signature":{"signer":")" + std::string(signer) +
                  R"(","profile":"did-web-v1","issuedAt":")" + std::string(issued_at) + R"(","jws":")" +
                  std::string(jws) + "\"";
  if (!expires_at.empty()) s += R"(,"expiresAt":")" + std::string(expires_at) + "\"";
  return s + "}}";
}

// An alg and the catalog typ; this header gives no signature error, as the last check in
// HeaderMembers shows.
const std::string kCatalogHeader = R"({"alg":"ES256","typ":"velmora+jws"})";
const std::string kIssued = "2025-01-01T00:00:00Z";

// Returns only the error lines, each as "code | path | message", so warnings play no part in these
// tests.
Lines errors_of(std::string_view signer, std::string_view issued_at, std::string_view jws,
                std::string_view expires_at = "") {
  return validate_text(signed_catalog(signer, issued_at, jws, expires_at)).errors;
}

// With every required member empty or absent, the four errors come in signer, profile, issuedAt,
// jws order. The empty expiresAt gives no error, and with no jws there is no form or header error.
TEST(SignatureRules, RequiredMembersInOrder) {
  EXPECT_EQ(validate_text(R"({"specVersion":"1.0","signature":{"expiresAt":""}})").errors,
            (Lines{"signature-member-missing | catalog.signature.signer | signature.signer is required and must not "
                   "be empty",
                   "signature-member-missing | catalog.signature.profile | signature.profile is required and must "
                   "not be empty",
                   "signature-member-missing | catalog.signature.issuedAt | signature.issuedAt is required and must "
                   "not be empty",
                   "signature-member-missing | catalog.signature.jws | signature.jws is required and must not be "
                   "empty"}));
}

// Times compare as instants, not as text: 01:00:00+01:00 is the same instant as issuedAt, so it
// fails the later-than rule, while one second past issuedAt passes.
TEST(SignatureRules, SignerAndTimes) {
  const std::string jws = detached_jws(kCatalogHeader);
  const std::string not_uri =
      "signature-signer-not-uri | catalog.signature.signer | signature.signer must be an "
      "absolute URI";
  const std::string order =
      "signature-expiry-order | catalog.signature.expiresAt | signature.expiresAt must be "
      "later than issuedAt";
  // "plain" fails the signer check for having no scheme and "x: y" for its space. When issuedAt
  // does not parse, only that timestamp error is given and no order error follows.
  const struct {
    std::string signer, issued, expires;
    Lines errors;
  } cases[] = {
      {"did:web:a", kIssued, "", {}},
      {"plain", kIssued, "", {not_uri}},
      {"x: y", kIssued, "", {not_uri}},
      {"did:web:a", kIssued, "2025-01-01T01:00:00+01:00", {order}},
      {"did:web:a", kIssued, "2024-12-31T23:59:59Z", {order}},
      {"did:web:a", kIssued, "2025-01-01T00:00:01Z", {}},
      {"did:web:a",
       kIssued,
       "tomorrow",
       {"timestamp-invalid | catalog.signature.expiresAt | expiresAt is not a valid RFC 3339 datetime: "
        "\"tomorrow\""}},
      {"did:web:a",
       "today",
       "2000-01-01T00:00:00Z",
       {"timestamp-invalid | catalog.signature.issuedAt | issuedAt is not a valid RFC 3339 datetime: \"today\""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(errors_of(c.signer, c.issued, jws, c.expires), c.errors) << c.signer << c.expires;
}

TEST(SignatureRules, DetachedForm) {
  const std::string form = "signature-form | catalog.signature.jws | jws must use detached compact serialization";
  // Detached compact form means three parts split by two dots, with an empty middle and non-empty
  // outer parts. "a.b.c" has a payload, "a..", "..b" and ".." lack an outer part, and "a...b" and
  // "a..b." have four parts.
  for (const char* jws : {"a.b.c", "a..", "..b", "a...b", "a.b", "ab", "a..b.", ".."}) {
    // Each bad form gives only the form error, so the header is not decoded once the form check
    // fails.
    EXPECT_EQ(errors_of("did:web:a", kIssued, jws), Lines{form}) << jws;
  }
  // a..b has the form; its header then fails to decode.
  EXPECT_EQ(errors_of("did:web:a", kIssued, "a..b"),
            Lines{"signature-malformed | catalog.signature.jws | jws header must be base64url-encoded JSON declaring "
                  "an 'alg': header is not base64url: invalid base64url length"});
}

// The reasons follow the decoding order: base64url, then UTF-8, then a JSON object, then a
// non-empty alg, then alg, kid and typ each being a string.
TEST(SignatureRules, HeaderReasons) {
  const std::string prefix =
      "signature-malformed | catalog.signature.jws | jws header must be base64url-encoded "
      "JSON declaring an 'alg': ";
  // The '=' padding counts as an invalid character, a null kid is not taken as absent, and a
  // duplicate member is a JSON error that gives its line and column.
  const std::pair<std::string, std::string> cases[] = {
      {signing::base64url_encode(kCatalogHeader) + "=..c2ln", "header is not base64url: invalid base64url character"},
      {detached_jws("\xff"), "header is not UTF-8"},
      {detached_jws("[]"), "header is not a JSON object"},
      {detached_jws("{}"), "header declares no alg"},
      {detached_jws(R"({"alg":""})"), "header declares no alg"},
      {detached_jws(R"({"alg":1})"), "header member \"alg\" is not a string"},
      {detached_jws(R"({"alg":"ES256","kid":null})"), "header member \"kid\" is not a string"},
      {detached_jws(R"({"alg":"ES256","typ":["x"]})"), "header member \"typ\" is not a string"},
      {detached_jws(R"({"alg":"ES256","alg":"ES256"})"),
       "header is not valid JSON: JSON error: duplicate member name 'alg' at line 1 column 29"},
  };
  for (const auto& [jws, reason] : cases)
    EXPECT_EQ(errors_of("did:web:a", kIssued, jws), Lines{prefix + reason}) << reason;
}

// alg "none" is matched in any letter case, so "NoNe" is forbidden, while "nonE1" is just another
// algorithm and gives no error. typ is compared exactly, and a missing typ is reported as found
// "". A b64 member is an error whatever its value.
TEST(SignatureRules, HeaderMembers) {
  const std::string type = "signature-type | catalog.signature.jws | jws header typ must be \"velmora+jws\", found ";
  EXPECT_EQ(errors_of("did:web:a", kIssued, detached_jws(R"({"alg":"NoNe"})")),
            (Lines{"signature-algorithm-forbidden | catalog.signature.jws | jws algorithm 'NoNe' must be rejected",
                   type + "\"\""}));
  EXPECT_EQ(errors_of("did:web:a", kIssued, detached_jws(R"({"alg":"nonE1","typ":"velmora+jws"})")), Lines{});
  EXPECT_EQ(
      errors_of("did:web:a", kIssued, detached_jws(R"({"alg":"ES256","b64":false,"typ":"Velmora+jws"})")),
      (Lines{"signature-b64 | catalog.signature.jws | jws header must not contain 'b64'", type + "\"Velmora+jws\""}));

  // The trust-manifest kind expects its own typ.
  const std::string manifest = R"({"identifier":"urn:a","type":"t","url":"u","digest":")" + testing::kDigest +
                               R"(","trustManifests":[{"contributor":"did:web:a","subject":{"identifier":"urn:a",)"
                               R"("type":"t","digest":")" +
                               testing::kDigest + R"("},"signature":{"signer":"did:web:a","profile":"p","issuedAt":")" +
                               kIssued + R"(","jws":")" + detached_jws(kCatalogHeader) + "\"}}]}";
  // The same header that passes on the catalog signature fails inside a trust manifest, because
  // each signature kind checks typ against its own value.
  EXPECT_EQ(validate_text(testing::catalog_of(manifest)).errors,
            Lines{"signature-type | catalog.entries[0].trustManifests[0].signature.jws | jws header typ must be "
                  "\"velmora-trust-manifest+jws\", found \"velmora+jws\""});
  EXPECT_EQ(errors_of("did:web:a", kIssued, detached_jws(kCatalogHeader)), Lines{});
}

// An upper-case signer, RS256 and a jwk member would each warn on a did-web-v1 trust manifest, but
// the catalog signature gets no such warnings, and its issuedAt of 2099 gives no warning here
// either.
TEST(SignatureRules, CatalogSignatureHasNoProfileWarnings) {
  const auto o = validate_text(signed_catalog("did:web:A", "2099-01-01T00:00:00Z",
                                              detached_jws(R"({"alg":"RS256","typ":"velmora+jws","jwk":1})"),
                                              "2099-01-01T00:00:01Z"));
  EXPECT_TRUE(o.errors.empty());
  EXPECT_TRUE(o.warnings.empty());
}

}  // namespace
}  // namespace velmora::validate
