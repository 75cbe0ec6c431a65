#pragma once
// P-256 public keys given as JWKs (RFC 7517, RFC 7518 section 6.2).

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "velmora/model/json_value.hpp"
#include "velmora/signing/trust_error.hpp"

struct evp_pkey_st;  // OpenSSL's EVP_PKEY

namespace velmora::signing {

class P256PublicKey;
std::expected<void, TrustError> verify_detached_jws(std::string_view jws, const model::JsonObject& header,
                                                    std::string_view payload, const P256PublicKey& key);

/// A point of the curve P-256, checked when the key was read. Copies share
/// the key object that signatures are checked with.
class P256PublicKey {
 public:
  /// The point in SEC 1 uncompressed form: 0x04, then x and y (32 bytes
  /// each, big-endian).
  const std::array<std::uint8_t, 65>& sec1_point() const { return point_; }

  friend bool operator==(const P256PublicKey& a, const P256PublicKey& b) { return a.point_ == b.point_; }

 private:
  P256PublicKey(const std::array<std::uint8_t, 65>& point, std::shared_ptr<evp_pkey_st> key)
      : point_(point), key_(std::move(key)) {}
  friend std::expected<P256PublicKey, TrustError> p256_public_key_of_point(const std::array<std::uint8_t, 65>& point);
  friend std::expected<void, TrustError> verify_detached_jws(std::string_view jws, const model::JsonObject& header,
                                                             std::string_view payload, const P256PublicKey& key);

  std::array<std::uint8_t, 65> point_;
  std::shared_ptr<evp_pkey_st> key_;
};

/// The point that the JWK `jwk` gives, in SEC 1 uncompressed form, without
/// checking that it lies on the curve: the first steps of `parse_p256_jwk`,
/// which need no crypto library. Fails as `parse_p256_jwk` does, but for
/// the point and the crypto library.
std::expected<std::array<std::uint8_t, 65>, TrustError> read_p256_jwk_point(const model::JsonValue& jwk);

/// The public key at `point` (SEC 1 uncompressed form), as `parse_p256_jwk`
/// makes it from a JWK's point: fails with `Jwk` "x and y are not a point on
/// the P-256 curve", or with `CryptoLibrary`.
std::expected<P256PublicKey, TrustError> p256_public_key_of_point(const std::array<std::uint8_t, 65>& point);

/// The public key of the JWK `jwk`. Fails with a `TrustError` of kind `Jwk`,
/// whose reason names the first check that fails: not an object, kty not
/// "EC", crv not "P-256", a "d" member (private key material), alg other than
/// "ES256", use other than "sig", key_ops without "verify", x or y not 32
/// bytes of strict base64url, or x and y not a point of the curve. Other
/// members (kid, x5c, ...) are ignored. Fails with `CryptoLibrary` when the
/// crypto library cannot provide P-256 keys: no fault of the JWK.
std::expected<P256PublicKey, TrustError> parse_p256_jwk(const model::JsonValue& jwk);

}  // namespace velmora::signing
