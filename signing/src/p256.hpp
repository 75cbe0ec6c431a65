#pragma once
// P-256 public keys as OpenSSL keys.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "openssl_handles.hpp"
#include "velmora/signing/trust_error.hpp"

namespace velmora::signing::detail {

/// A SEC 1 uncompressed point: 0x04, then x and y, 32 bytes each, big-endian.
using Sec1Point = std::array<std::uint8_t, 65>;

/// The OpenSSL key for `point`, or nullptr when `point` is not a point of
/// P-256 (a coordinate not below the field prime, or off the curve). Fails
/// with `CryptoLibrary` when the library cannot provide P-256 keys at all:
/// it cannot make the group's key or a copy of it. Once it has one, a point
/// it refuses is the point's fault.
std::expected<EvpPkey, TrustError> p256_public_key(const Sec1Point& point);

}  // namespace velmora::signing::detail

namespace velmora::signing::detail {

/// The one signature algorithm: ECDSA on P-256 with SHA-256.
inline constexpr std::string_view kEs256 = "ES256";

/// The reason given when a JWK's or a JWS header's alg is not ES256.
std::string alg_must_be_es256();

}  // namespace velmora::signing::detail
