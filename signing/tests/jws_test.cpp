// Detached ES256 JWS: the RFC 7515 example, every refusal in its order, and
// signatures made at test time.

#include "velmora/signing/jws.hpp"

#include <gtest/gtest.h>

#include "test_keys.hpp"
#include "velmora/signing/strict_reader.hpp"

namespace velmora::signing {
namespace {

using namespace std::string_literals;

// RFC 7515 appendix A.3: the public JWK, the JWS header and signature, and
// the payload (which the detached form leaves out).
constexpr std::string_view kRfcJwk = R"({"kty":"EC","crv":"P-256","x":"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU",)"
                                     R"("y":"x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0"})";
constexpr std::string_view kRfcHeader = "eyJhbGciOiJFUzI1NiJ9";
constexpr std::string_view kRfcSignature =
    "DtEhU3ljbEg8L38VWAfUAqOyKAM6-Xx-F4GawxaepmXFCgfTjDxw5djxLa8ISlSApmWQxfKTUJqPP3-Kg6NU1Q";
constexpr std::string_view kRfcPayload =
    "{\"iss\":\"joe\",\r\n \"exp\":1300819380,\r\n \"http://example.com/is_root\":true}";

// Reads the constant JWK in the same two steps a caller would use: strict JSON, then the P-256
// checks. Both results are dereferenced without a check.
P256PublicKey rfc_key() { return *parse_p256_jwk(*parse_json_strict(kRfcJwk)); }

// In the detached compact form the payload segment is empty, so the text is header, two dots, then
// signature.
std::string rfc_jws() { return std::string(kRfcHeader) + ".." + std::string(kRfcSignature); }

// Reduces a result to "ok" or its error text so each test compares plain strings.
std::string outcome(std::string_view jws, std::string_view payload, const P256PublicKey& key) {
  auto r = verify_detached_jws(jws, payload, key);
  return r ? "ok" : r.error().text();
}

TEST(VerifyDetachedJws, Rfc7515AppendixA3) {
  EXPECT_EQ(outcome(rfc_jws(), kRfcPayload, rfc_key()), "ok");
  // One extra trailing space changes the signed bytes, so the RFC signature no longer verifies.
  // This is reported as a failed verification, not as a format error.
  EXPECT_EQ(outcome(rfc_jws(), std::string(kRfcPayload) + " ", rfc_key()), "the signature does not verify");
  // The attached form of the same JWS is refused.
  const std::string attached =
      std::string(kRfcHeader) + "." + base64url_encode(kRfcPayload) + "." + std::string(kRfcSignature);
  // The payload segment is filled in here, so the JWS is refused for its shape even though the
  // payload matches.
  EXPECT_EQ(outcome(attached, kRfcPayload, rfc_key()), "invalid JWS: not a detached compact serialization");
}

std::string sig_segment(std::string_view raw) { return base64url_encode(raw); }

TEST(VerifyDetachedJws, Refusals) {
  const test::TestKey signer;
  const P256PublicKey key = *parse_p256_jwk(model::JsonValue(signer.jwk()));
  const std::string payload = R"({"a":1})";
  // The good JWS is signed at test time. Its header is everything before the first dot and its
  // signature everything after the last dot.
  const std::string good = signer.detached_jws(R"({"alg":"ES256","typ":"velmora+jws"})", payload);
  const std::string good_header = good.substr(0, good.find('.'));
  const std::string good_signature = good.substr(good.rfind('.') + 1);
  // Re-encodes only the header and keeps the good signature. A header that passes every rule must
  // then fail verification, because the signature covered other header bytes.
  const auto with_header = [&](std::string_view header_text) {
    return base64url_encode(header_text) + ".." + good_signature;
  };
  // Keeps the good header and swaps only the signature segment, so each signature row tests one
  // rule.
  const auto with_signature = [&](std::string_view signature_segment) {
    return good_header + ".." + std::string(signature_segment);
  };
  // Used below as r and then as s. It shows that a scalar with exactly these bytes is refused as a
  // malformed signature rather than failing verification.
  const std::string order_n =
      "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
      "\xBC\xE6\xFA\xAD\xA7\x17\x9E\x84\xF3\xB9\xCA\xC2\xFC\x63\x25\x51"s;
  // The good signature decodes to 64 bytes, so r is the first 32 bytes and s the last 32.
  const std::string raw = base64url_decode(good_signature).value();
  const std::string r = raw.substr(0, 32);
  const std::string s = raw.substr(32);

  const std::string not_detached = "invalid JWS: not a detached compact serialization";
  const std::string bad_header = "invalid JWS: the protected header is not a JSON object";
  const std::string bad_signature = "invalid JWS: the signature is not a 64-byte base64url value";
  // Rows run in the order of the checks: the segment layout, then the header as strict JSON
  // (padding, duplicate names, arrays, truncation, invalid UTF-8), then alg, b64 and crit, then
  // the signature's form, and last the verification.
  const std::pair<std::string, std::string> cases[] = {
      {good, "ok"},
      {good_header + "." + base64url_encode(payload) + "." + good_signature, not_detached},
      {good_header + "." + good_signature, not_detached},
      {good_header + "..." + good_signature, not_detached},
      {"", not_detached},
      {"..", bad_header},
      {base64url_encode(R"({"alg":"ES256"})") + "=.." + good_signature, bad_header},
      {with_header(R"({"alg":"ES256","alg":"ES256"})"), bad_header},
      {with_header(R"(["ES256"])"), bad_header},
      {with_header(R"({"alg":"ES256")"), bad_header},
      {with_header("{\"alg\":\"ES256\",\"x\":\"\xff\"}"), bad_header},
      {with_header(R"({"alg":"es256"})"), "invalid JWS: alg must be \"ES256\""},
      {with_header(R"({"typ":"velmora+jws"})"), "invalid JWS: alg must be \"ES256\""},
      {with_header(R"({"alg":"ES256","b64":false})"), "invalid JWS: the header must not contain \"b64\""},
      {with_header(R"({"alg":"ES256","crit":null})"), "invalid JWS: the header must not contain \"crit\""},
      // A bad header is reported before a bad signature.
      {base64url_encode(R"({"alg":"none"})") + "..!", "invalid JWS: alg must be \"ES256\""},
      {good + "\n", bad_signature},
      {with_signature(sig_segment(raw.substr(0, 63))), bad_signature},
      {with_signature(sig_segment(raw + "\x01")), bad_signature},
      {with_signature(sig_segment(std::string(32, '\0') + s)), bad_signature},
      {with_signature(sig_segment(r + std::string(32, '\0'))), bad_signature},
      {with_signature(sig_segment(order_n + s)), bad_signature},
      {with_signature(sig_segment(r + order_n)), bad_signature},
      {with_signature(good_signature + "="), bad_signature},
      // Well formed, but not this signature: r and s swapped, or the header
      // re-encoded with other bytes that read the same.
      {with_signature(sig_segment(s + r)), "the signature does not verify"},
      {with_header(R"({"typ":"velmora+jws","alg":"ES256"})"), "the signature does not verify"},
  };
  for (const auto& [jws, expected] : cases) {
    EXPECT_EQ(outcome(jws, payload, key), expected) << jws;
    // Given the header already read, the same outcome.
    const auto header_bytes = base64url_decode(std::string_view(jws).substr(0, jws.find('.')));
    // Only rows whose first segment decodes to a JSON object can exercise the overload that takes
    // an already-read header. Rows such as "" or an array header are skipped by the continue.
    const auto header = header_bytes ? parse_json_strict(*header_bytes) : std::unexpected(model::JsonError{});
    if (!header || !header->is_object()) continue;
    // This overload must reach the same message as the text-only entry point, which includes
    // refusing alg, b64 and crit from the object it is given.
    const auto with_read_header = verify_detached_jws(jws, header->as_object(), payload, key);
    EXPECT_EQ(with_read_header ? "ok" : with_read_header.error().text(), expected) << jws;
  }
}

TEST(VerifyDetachedJws, SignatureInDerFormIsRefused) {
  const test::TestKey signer;
  const P256PublicKey key = *parse_p256_jwk(model::JsonValue(signer.jwk()));
  // A DER signature of P-256 is 70 to 72 bytes long.
  const std::string der = "\x30\x44\x02\x20" + std::string(32, '\x11') + "\x02\x20" + std::string(32, '\x22');
  const std::string jws = base64url_encode(R"({"alg":"ES256"})") + ".." + base64url_encode(der);
  // The payload "x" is never reached, because the signature's form is checked first.
  EXPECT_EQ(outcome(jws, "x", key), "invalid JWS: the signature is not a 64-byte base64url value");
}

TEST(VerifyDetachedJws, OnlyTheSigningKeyAndPayloadVerify) {
  const test::TestKey signer;
  const test::TestKey other;
  const P256PublicKey key = *parse_p256_jwk(model::JsonValue(signer.jwk()));
  const P256PublicKey other_key = *parse_p256_jwk(model::JsonValue(other.jwk()));
  // Payloads of every length modulo 3, and one long enough to be encoded in pieces.
  for (std::string payload : {std::string(), std::string("a"), std::string("ab"), std::string(100000, 'p') + "xy"}) {
    const std::string jws = signer.detached_jws(R"({"alg":"ES256","kid":"did:web:example.com#key-1"})", payload);
    EXPECT_EQ(outcome(jws, payload, key), "ok") << payload.size();
    // The same JWS under another key is well formed, so it is refused only at verification.
    EXPECT_EQ(outcome(jws, payload, other_key), "the signature does not verify");
    EXPECT_EQ(outcome(jws, payload + "!", key), "the signature does not verify");
  }
}

TEST(VerifyDetachedJws, ScalarsOfEveryLeadingByteVerify) {
  // r and s are written as DER integers for the check: a first byte of zero
  // is dropped, and a first byte of 0x80 or more gets a zero byte before it.
  // Signatures are made until each kind of first byte has turned up in both.
  const test::TestKey signer;
  const P256PublicKey key = *parse_p256_jwk(model::JsonValue(signer.jwk()));
  const std::string header = R"({"alg":"ES256"})";
  // Sorts a 32-byte scalar by its first byte, and by its second byte when the first is zero.
  enum Kind { Zero, ZeroThenHigh, Low, High };
  const auto kind_of = [](std::string_view scalar) {
    const auto first = static_cast<unsigned char>(scalar[0]);
    // With a zero first byte, the DER form depends on the second byte. If it is 0x80 or more,
    // dropping the zero would need it added back, so the integer stays 32 bytes with its zero
    // kept.
    if (first == 0) return static_cast<unsigned char>(scalar[1]) >= 0x80 ? ZeroThenHigh : Zero;
    return first >= 0x80 ? High : Low;
  };
  // Row 0 records the kinds seen for r and row 1 those seen for s.
  bool seen[2][4] = {};
  const auto all_seen = [&] {
    for (const auto& scalar : seen) {
      if (!scalar[Zero] || !scalar[Low] || !scalar[High]) return false;
    }
    // ZeroThenHigh needs a zero first byte and a second byte of 0x80 or more, about one scalar in
    // 512 for random bytes, so seeing it in either r or s is enough.
    return seen[0][ZeroThenHigh] || seen[1][ZeroThenHigh];
  };
  // The 20000 cap bounds the search, and the final EXPECT_TRUE reports the case where it ran out
  // before every kind was found.
  for (int i = 0; i < 20000 && !all_seen(); ++i) {
    const std::string payload = std::to_string(i);
    const std::string jws = signer.detached_jws(header, payload);
    const std::string raw = base64url_decode(jws.substr(jws.rfind('.') + 1)).value();
    const Kind r = kind_of(std::string_view(raw).substr(0, 32));
    const Kind s = kind_of(std::string_view(raw).substr(32));
    // Skips signatures that add no new kind, so verification runs only on signatures that widen
    // the coverage.
    if (seen[0][r] && seen[1][s]) continue;
    seen[0][r] = seen[1][s] = true;
    EXPECT_EQ(outcome(jws, payload, key), "ok") << "r kind " << r << ", s kind " << s;
    // The padded payload shows that the check actually compares bytes for each kind, not only that
    // it accepts them.
    EXPECT_EQ(outcome(jws, payload + " ", key), "the signature does not verify");
  }
  EXPECT_TRUE(all_seen());
}

}  // namespace
}  // namespace velmora::signing
