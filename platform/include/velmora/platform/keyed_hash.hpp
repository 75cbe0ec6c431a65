#pragma once
// A keyed hash of bytes, for hash tables whose keys are texts from outside
// (member names, identifiers of a document). Under a key that is drawn once
// per process and never shown, no document can choose texts that all land
// in one place of a table and make each lookup walk all of them. The hash is
// SipHash-2-4.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::platform {

/// A 128-bit hash key: its first 8 bytes and its last 8 bytes, each read
/// as a little-endian number.
struct HashKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

/// The SipHash-2-4 value of `bytes` under `key`. Cannot fail.
std::uint64_t sip_hash_24(const HashKey& key, std::string_view bytes);

/// The value of `bytes` under the process's own key, drawn from the
/// system's random source on first use and the same for the rest of the
/// process. Cannot fail.
std::uint64_t keyed_hash(std::string_view bytes);

/// `keyed_hash` as the hasher of an unordered container of texts.
struct KeyedHash {
  using is_transparent = void;
  // Not noexcept on purpose: the standard library's containers then keep
  // each element's hash beside it instead of hashing the element again
  // while they walk a bucket.
  std::size_t operator()(std::string_view bytes) const { return keyed_hash(bytes); }
};

}  // namespace velmora::platform
