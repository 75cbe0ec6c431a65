#pragma once
// UTF-8 validation and decoding.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::platform {

/// The length of the longest prefix of `bytes` that is valid UTF-8 (RFC 3629:
/// no overlong forms, no surrogates, nothing above U+10FFFF, no truncated
/// sequence); equals bytes.size() when all of it is valid.
std::size_t utf8_valid_up_to(std::string_view bytes);

/// True when all of `bytes` is valid UTF-8.
inline bool is_valid_utf8(std::string_view bytes) { return utf8_valid_up_to(bytes) == bytes.size(); }

/// `bytes` decoded as UTF-8 the way web browsers decode it: every maximal
/// invalid subsequence becomes one U+FFFD. Valid input comes back unchanged.
std::string utf8_with_replacement(std::string_view bytes);

}  // namespace velmora::platform
