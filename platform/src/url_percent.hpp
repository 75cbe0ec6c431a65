#pragma once

// Percent-encoding and decoding of URL components.

#include <string>
#include <string_view>

#include "velmora/platform/unicode.hpp"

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

}  // namespace velmora::platform::url_detail
