#pragma once
// base64url (RFC 4648 section 5) without padding, decoded strictly.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velmora::signing {

enum class Base64urlError : std::uint8_t {
  InvalidCharacter,     // a byte outside A-Z a-z 0-9 - _ ("=" included)
  InvalidLength,        // one character left over after the groups of four
  NonZeroTrailingBits,  // the last character carries bits that hold no data
};

/// The text of `error`, e.g. "invalid base64url character".
std::string_view base64url_error_text(Base64urlError error);

/// The bytes that `text` encodes. Fails on any character outside the
/// URL-safe alphabet (padding, spaces and line breaks included), on a length
/// that leaves one character over, and on a last character whose unused low
/// bits are not zero.
std::expected<std::string, Base64urlError> base64url_decode(std::string_view text);

/// `bytes` in base64url, without padding.
std::string base64url_encode(std::string_view bytes);

}  // namespace velmora::signing
