// The texts and diagnostic forms of TrustError.

#include "velmora/signing/trust_error.hpp"

#include <gtest/gtest.h>

#include "velmora/signing/strict_reader.hpp"

namespace velmora::signing {
namespace {

// One row of the table: an error built by a TrustError factory, the exact text() it must give and
// the exact diagnostic() it must give.
struct Case {
  TrustError error;
  std::string text;
  std::string diagnostic;
};

TEST(TrustError, TextsAndDiagnostics) {
  // The rows pin the formats. A JsonError with a position adds " at line L column C" to its text,
  // and one without a position does not. A diagnostic wraps the detail in the kind's name and
  // quotes it, escaping inner quotes, so kty must be "EC" becomes \"EC\". crypto_library joins its
  // two arguments with ": ". Kinds without a detail, such as InvalidDigestHex and
  // SignatureMismatch, show only the bare name.
  const Case cases[] = {
      {TrustError::json(model::JsonError{"expected value", 1, 1}), "JSON error: expected value at line 1 column 1",
       "Json(\"expected value at line 1 column 1\")"},
      {TrustError::json(model::JsonError{"invalid float value"}), "JSON error: invalid float value",
       "Json(\"invalid float value\")"},
      {TrustError::invalid_digest_format("SHA256 abc"),
       "digest must use the format 'algorithm:hex-value', found 'SHA256 abc'", "InvalidDigestFormat(\"SHA256 abc\")"},
      {TrustError::unsupported_digest_algorithm("sha3-256"), "unsupported digest algorithm 'sha3-256'",
       "UnsupportedDigestAlgorithm(\"sha3-256\")"},
      {TrustError::weak_digest_algorithm("sha1"), "digest algorithm 'sha1' is weaker than SHA-256",
       "WeakDigestAlgorithm(\"sha1\")"},
      {TrustError::invalid_digest_hex(), "digest hex value contains non-hex characters", "InvalidDigestHex"},
      {TrustError::jwk("kty must be \"EC\""), "invalid JWK: kty must be \"EC\"", "Jwk(\"kty must be \\\"EC\\\"\")"},
      {TrustError::jws("not a detached compact serialization"), "invalid JWS: not a detached compact serialization",
       "Jws(\"not a detached compact serialization\")"},
      {TrustError::signature_mismatch(), "the signature does not verify", "SignatureMismatch"},
      {TrustError::crypto_library("SHA-256", "unsupported"), "the crypto library cannot provide SHA-256: unsupported",
       "CryptoLibrary(\"SHA-256: unsupported\")"},
  };
  // EXPECT_EQ rather than ASSERT_EQ lets a failing row report without stopping the rows after it.
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(c.error.diagnostic(), c.diagnostic);
  }
}

// Of the kinds tried here, only the json error exposes a cause. The cause's text is the
// JsonError's own text with its position but without the "JSON error: " prefix.
TEST(TrustError, OnlyJsonHasACause) {
  const TrustError json = TrustError::json(model::JsonError{"trailing characters", 1, 3});
  // ASSERT_NE stops the test before the next line would dereference a null cause.
  ASSERT_NE(json.cause(), nullptr);
  EXPECT_EQ(json.cause()->text(), "trailing characters at line 1 column 3");
  EXPECT_EQ(TrustError::jwk("x").cause(), nullptr);
  EXPECT_EQ(TrustError::signature_mismatch().cause(), nullptr);
}

// Duplicate member names are accepted by some JSON readers, so the strict reader rejects them. The
// expected position, column 13, is the closing brace of this 13-character input, not the second
// "a".
TEST(TrustError, StrictTextReaderFailsWithJsonKind) {
  auto r = parse_json_strict_text("{\"a\":1,\"a\":2}");
  // ASSERT_FALSE keeps r.error() from being read on a success.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), TrustErrorKind::Json);
  EXPECT_EQ(r.error().text(), "JSON error: duplicate member name 'a' at line 1 column 13");
}

}  // namespace
}  // namespace velmora::signing
