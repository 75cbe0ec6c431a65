#pragma once

// Percent-encoding and decoding of URL components.

#include <string>
#include <string_view>

namespace velmora::platform::url_detail {

/// The sets of bytes that a URL component percent-encodes. Each set holds
/// the previous ones: every byte outside the printable ASCII range is in all
/// of them.
enum class EncodeSet {
  c0_control,     ///< C0 controls and bytes above 0x7E
  fragment,       ///< c0_control and space " < > `
  query,          ///< c0_control and space " # < >
  special_query,  ///< query and '
  path,           ///< query and ? ^ ` { }
  userinfo,       ///< path and / : ; = @ [ \ ] |
};

/// True when `byte` is in `set`.
bool in_encode_set(unsigned char byte, EncodeSet set);

/// Appends `byte` to `out`, as "%XX" (upper-case hex) when it is in `set`.
void append_encoded(std::string& out, unsigned char byte, EncodeSet set);

/// Appends every byte of `text` to `out`, percent-encoding the bytes of `set`.
void append_encoded(std::string& out, std::string_view text, EncodeSet set);

/// `text` with every "%XX" of two hex digits replaced by its byte; other
/// '%' signs stay as they are.
std::string percent_decode(std::string_view text);

/// True for ASCII letters.
constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
/// True for ASCII digits.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
/// True for ASCII hex digits.
constexpr bool is_ascii_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
/// The ASCII lower-case form of `c`.
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
/// The value of a hex digit.
constexpr int hex_value(char c) { return is_ascii_digit(c) ? c - '0' : (ascii_lower(c) - 'a' + 10); }

}  // namespace velmora::platform::url_detail
