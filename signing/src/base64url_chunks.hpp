#pragma once
// base64url encoding into a caller's buffer, for callers that encode large
// inputs piece by piece.

#include <cstddef>
#include <string_view>

namespace velmora::signing::detail {

/// Bytes of output for `n` bytes of input, without padding.
constexpr std::size_t base64url_length(std::size_t n) { return n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1); }

/// Writes `bytes` in base64url into `out` (room for base64url_length bytes)
/// and returns the length. Pieces whose length is a multiple of 3 can be
/// encoded one after another and joined.
std::size_t base64url_encode_to(std::string_view bytes, char* out);

}  // namespace velmora::signing::detail
