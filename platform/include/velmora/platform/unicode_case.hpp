#pragma once
// Unicode case mapping and the alphanumeric class, for matching texts
// without regard to case and for keeping names to safe characters.

#include <string>
#include <string_view>

namespace velmora::platform {

/// `text` (UTF-8) with the full Unicode lower-case mapping applied, not
/// tied to a language: one character may become several ("İ" becomes "i̇"),
/// and a final capital sigma becomes "ς". Bytes that are not UTF-8 are kept
/// as they are.
std::string to_lower_case(std::string_view text);

/// True for characters that are alphabetic or numeric in the Unicode sense
/// (the Alphabetic property, or the general categories Nd, Nl and No).
bool is_alphanumeric(char32_t c);

}  // namespace velmora::platform
