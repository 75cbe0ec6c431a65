/*
 * read_p256_jwk_point accepts a JSON object only as an EC public key on P-256: kty and crv must
 * match exactly, any "d" member refuses it, and alg, use and key_ops may be absent but must permit
 * ES256 verification when present. It then decodes x and y into a SEC 1 uncompressed point.
 * p256_public_key_of_point turns that point into a shared OpenSSL key, telling a library failure
 * (passed on as it came) from an off-curve point (a Jwk error). parse_p256_jwk runs the two in
 * that order.
 */
#include "velmora/signing/jwk.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "p256.hpp"
#include "velmora/signing/base64url.hpp"

namespace velmora::signing {

namespace {

// False for a null pointer or a non-string value, since an empty optional never compares equal to
// a string.
bool is_string(const model::JsonValue* v, std::string_view expected) { return v && v->if_string() == expected; }

// The 32 bytes of the coordinate `name`, or nullopt.
std::optional<std::string> coordinate(const model::JsonObject& jwk, std::string_view name) {
  const model::JsonValue* v = jwk.find(name);
  const std::optional<std::string_view> text = v ? v->if_string() : std::nullopt;
  if (!text) return std::nullopt;
  auto bytes = base64url_decode(*text);
  // Exactly 32 bytes: a coordinate whose leading zero bytes were dropped, or that carries extra
  // bytes, is refused.
  if (!bytes || bytes->size() != 32) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::expected<detail::Sec1Point, TrustError> read_p256_jwk_point(const model::JsonValue& jwk) {
  const auto fail = [](std::string reason) { return std::unexpected(TrustError::jwk(std::move(reason))); };
  const model::JsonObject* o = jwk.if_object();
  if (!o) return fail("the key is not a JSON object");
  if (!is_string(o->find("kty"), "EC")) return fail("kty must be \"EC\"");
  if (!is_string(o->find("crv"), "P-256")) return fail("crv must be \"P-256\"");
  // Refused whatever the value of "d" is, even null.
  if (o->contains("d")) return fail("the key contains private key material");
  if (const model::JsonValue* alg = o->find("alg"); alg && !is_string(alg, detail::kEs256)) {
    return fail(detail::alg_must_be_es256());
  }
  if (const model::JsonValue* use = o->find("use"); use && !is_string(use, "sig")) return fail("use must be \"sig\"");
  if (const model::JsonValue* ops = o->find("key_ops")) {
    const model::JsonArray* list = ops->if_array();
    // The list must be an array holding at least one "verify" string; an empty array fails, and
    // other operations beside it are allowed.
    if (!list || std::ranges::none_of(*list, [](const model::JsonValue& op) { return is_string(&op, "verify"); })) {
      return fail("key_ops must permit \"verify\"");
    }
  }
  // Only the first byte is given, so the tag is 0x04 and the other 64 bytes start as zero.
  detail::Sec1Point point{0x04};
  for (const char* name : {"x", "y"}) {
    auto bytes = coordinate(*o, name);
    if (!bytes) return fail(fmt::format("{} must be a 32-byte base64url value", name));
    // x fills bytes 1 to 32 and y bytes 33 to 64, after the tag byte.
    std::memcpy(point.data() + (name[0] == 'x' ? 1 : 33), bytes->data(), 32);
  }
  return point;
}

std::expected<P256PublicKey, TrustError> p256_public_key_of_point(const detail::Sec1Point& point) {
  auto key = detail::p256_public_key(point);
  if (!key) return std::unexpected(std::move(key.error()));
  // Here the library worked but gave no key, so the point itself is not on the curve.
  if (!*key) return std::unexpected(TrustError::jwk("x and y are not a point on the P-256 curve"));
  // Ownership moves from the unique handle to a shared one with the same deleter, so copies of the
  // key share one OpenSSL object.
  return P256PublicKey(point, std::shared_ptr<EVP_PKEY>(key->release(), detail::EvpPkeyFree{}));
}

std::expected<P256PublicKey, TrustError> parse_p256_jwk(const model::JsonValue& jwk) {
  const auto point = read_p256_jwk_point(jwk);
  if (!point) return std::unexpected(point.error());
  return p256_public_key_of_point(*point);
}

}  // namespace velmora::signing
