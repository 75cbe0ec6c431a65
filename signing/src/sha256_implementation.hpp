#pragma once
// The crypto library's SHA-256, which digests and signatures share.

#include <openssl/evp.h>

namespace velmora::signing::detail {

/// SHA-256 as the library's provider has it, fetched once. When the fetch
/// failed, the legacy implementation, whose initialization then fails with
/// the library's reason; nullptr only when the library has neither.
const EVP_MD* sha256_implementation();

}  // namespace velmora::signing::detail
