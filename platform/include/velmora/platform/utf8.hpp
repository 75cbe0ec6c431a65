#pragma once
// UTF-8 validation and decoding.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

/// The length of the longest prefix of `bytes` that is valid UTF-8 (RFC 3629:
/// no overlong forms, no surrogates, nothing above U+10FFFF, no truncated
/// sequence); equals bytes.size() when all of it is valid.
std::size_t utf8_valid_up_to(std::string_view bytes);

/// True when all of `bytes` is valid UTF-8.
inline bool is_valid_utf8(std::string_view bytes) { return utf8_valid_up_to(bytes) == bytes.size(); }

/// A character decoded from UTF-8: its code point and the number of bytes
/// (1 to 4) of its encoded form.
struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;
};

/// The character whose encoded form begins at byte `at` of `bytes` (`at` <
/// bytes.size()), valid by the rules of `utf8_valid_up_to`. Nothing when no
/// valid form begins there: a continuation byte, a byte that begins no
/// form, an overlong form, a surrogate, a code point above U+10FFFF or a
/// sequence cut short.
std::optional<Utf8Char> decode_utf8_at(std::string_view bytes, std::size_t at);

/// `bytes` decoded as UTF-8 the way web browsers decode it: every maximal
/// invalid subsequence becomes one U+FFFD. Valid input comes back unchanged.
std::string utf8_with_replacement(std::string_view bytes);

}  // namespace velmora::platform
