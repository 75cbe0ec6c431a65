#pragma once
// An order of digest texts for the large sorts and searches of packing and
// unpacking: by the first hex digits after "sha256:" read as one number, then
// by the whole text. Most comparisons are then of two integers held beside
// each other, rather than of texts reached through pointers.

#include <cstdint>
#include <string_view>

namespace velmora::oci {

/// Bytes 7 to 14 of `digest` (zero where it is shorter), big-endian.
inline std::uint64_t digest_leading_digits(std::string_view digest) {
  std::uint64_t n = 0;
  for (std::size_t i = 7; i < 15; ++i) n = (n << 8) | (i < digest.size() ? static_cast<unsigned char>(digest[i]) : 0u);
  return n;
}

}  // namespace velmora::oci
