#pragma once
// Detached JWS in compact serialization (RFC 7515 appendix F) signed with
// ES256: ECDSA on P-256 with SHA-256.

#include <expected>
#include <string_view>

#include "velmora/signing/jwk.hpp"
#include "velmora/signing/trust_error.hpp"

namespace velmora::signing {

/// Checks that `jws` ("header..signature") signs `payload` with `key`.
/// Fails with a `TrustError` of kind `Jws` for a malformed JWS: not three
/// segments with an empty middle one, a protected header that is not a
/// strictly read JSON object, an alg other than "ES256", a "b64" or "crit"
/// header member, or a signature that is not 64 bytes of strict base64url
/// holding r and s between 1 and the group order - 1. Fails with
/// `SignatureMismatch` when the well-formed signature does not verify, and
/// with `CryptoLibrary` when the crypto library cannot provide SHA-256 or
/// ECDSA verification.
std::expected<void, TrustError> verify_detached_jws(std::string_view jws, std::string_view payload,
                                                    const P256PublicKey& key);

/// The same for a caller that has read the protected header already:
/// `header` must be the object that the first segment of `jws` holds. The
/// header is not read again; the checks and failures are the same.
std::expected<void, TrustError> verify_detached_jws(std::string_view jws, const model::JsonObject& header,
                                                    std::string_view payload, const P256PublicKey& key);

}  // namespace velmora::signing
