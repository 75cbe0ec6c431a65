// P-256 JWKs: every refusal in its order, and accepted keys.

#include "velmora/signing/jwk.hpp"

#include <gtest/gtest.h>

#include "test_keys.hpp"
#include "velmora/signing/strict_reader.hpp"

namespace velmora::signing {
namespace {

// The JWK of RFC 7515 appendix A.3, without its private part.
constexpr std::string_view kX = "f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU";
constexpr std::string_view kY = "x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0";

// Runs both stages so that one string covers every outcome. A strict JSON read comes first, and
// its failure is returned with the prefix "unreadable: ". Then parse_p256_jwk runs, and its error
// text is returned as is. "ok" is returned only when both succeed.
std::string outcome(std::string_view jwk_text) {
  auto jwk = parse_json_strict(jwk_text);
  if (!jwk) return "unreadable: " + jwk.error().text();
  auto key = parse_p256_jwk(*jwk);
  if (!key) return key.error().text();
  return "ok";
}

// Builds a JWK with kty, crv, x and y, appending extra after y when it is non-empty. For example,
// jwk(R"("d":null)") gives {"kty":"EC","crv":"P-256","x":"…","y":"…","d":null}. The x and y
// parameters let a case swap in one bad coordinate while the rest stays valid.
std::string jwk(std::string_view extra, std::string_view x = kX, std::string_view y = kY) {
  std::string text = R"({"kty":"EC","crv":"P-256","x":")" + std::string(x) + R"(","y":")" + std::string(y) + "\"";
  if (!extra.empty()) text += "," + std::string(extra);
  return text + "}";
}

TEST(ParseP256Jwk, Table) {
  // y + 1 leaves the curve; the field prime itself is out of range.
  const std::string off_curve_y = "x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a4";
  const std::string prime = "_____wAAAAEAAAAAAAAAAAAAAAD_______________8";
  // 31 bytes of 0x01 make valid base64url that is one byte short of the 32 a coordinate needs, so
  // only the length check can refuse it.
  const std::string short_x = base64url_encode(std::string(31, '\x01'));
  // Some rows carry two faults, and the expected message names the one checked first. A bad use
  // with x "bad" reports use, and short_x with y "bad" reports x. So the table also pins down the
  // order of the checks as well as their messages.
  const std::pair<std::string, std::string> cases[] = {
      {jwk(""), "ok"},
      {jwk(R"("kid":"did:web:example.com#k1","x5c":["abc"],"alg":"ES256","use":"sig","key_ops":[1,null,"verify"])"),
       "ok"},
      {"[]", "invalid JWK: the key is not a JSON object"},
      {R"("EC")", "invalid JWK: the key is not a JSON object"},
      {R"({"crv":"P-256"})", "invalid JWK: kty must be \"EC\""},
      {R"({"kty":"ec","crv":"P-256"})", "invalid JWK: kty must be \"EC\""},
      {R"({"kty":"EC","crv":"P-384"})", "invalid JWK: crv must be \"P-256\""},
      {R"({"kty":"EC","crv":null})", "invalid JWK: crv must be \"P-256\""},
      {jwk(R"("d":null)"), "invalid JWK: the key contains private key material"},
      {jwk(R"("d":"jpsQnnGQmL-YBIffH1136cLyyYVAWhlAUAmgXOf6i2s")"),
       "invalid JWK: the key contains private key material"},
      {jwk(R"("alg":"ES384")"), "invalid JWK: alg must be \"ES256\""},
      {jwk(R"("alg":null)"), "invalid JWK: alg must be \"ES256\""},
      {jwk(R"("use":"enc")"), "invalid JWK: use must be \"sig\""},
      {jwk(R"("key_ops":"verify")"), "invalid JWK: key_ops must permit \"verify\""},
      {jwk(R"("key_ops":[])"), "invalid JWK: key_ops must permit \"verify\""},
      {jwk(R"("key_ops":["sign"])"), "invalid JWK: key_ops must permit \"verify\""},
      // alg, use and key_ops are judged before the coordinates.
      {jwk(R"("use":"enc")", "bad"), "invalid JWK: use must be \"sig\""},
      {R"({"kty":"EC","crv":"P-256","y":"x"})", "invalid JWK: x must be a 32-byte base64url value"},
      {jwk("", short_x, "bad"), "invalid JWK: x must be a 32-byte base64url value"},
      {jwk("", std::string(kX) + "=", kY), "invalid JWK: x must be a 32-byte base64url value"},
      {R"({"kty":"EC","crv":"P-256","x":1,"y":2})", "invalid JWK: x must be a 32-byte base64url value"},
      {jwk("", kX, short_x), "invalid JWK: y must be a 32-byte base64url value"},
      {jwk("", kX, off_curve_y), "invalid JWK: x and y are not a point on the P-256 curve"},
      {jwk("", prime, kY), "invalid JWK: x and y are not a point on the P-256 curve"},
  };
  // Streams the JWK text on failure so a mismatch names its row.
  for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
}

TEST(ParseP256Jwk, KeepsThePoint) {
  const test::TestKey key;
  const model::JsonObject jwk = key.jwk();
  // The JWK object from the test key is wrapped as a JsonValue, skipping the text reader, so only
  // parse_p256_jwk is under test.
  auto parsed = parse_p256_jwk(model::JsonValue(jwk));
  ASSERT_TRUE(parsed) << parsed.error().text();
  const auto& point = parsed->sec1_point();
  // 0x04 marks the uncompressed SEC1 form, which is followed by 32 bytes of x and then 32 bytes of
  // y.
  EXPECT_EQ(point[0], 0x04);
  // Bytes 1 to 32 of the point are x. Re-encoding them must give back the JWK's own x text
  // exactly.
  const std::string x(reinterpret_cast<const char*>(point.data()) + 1, 32);
  EXPECT_EQ(base64url_encode(x), *jwk.find("x")->if_string());
}

}  // namespace
}  // namespace velmora::signing
