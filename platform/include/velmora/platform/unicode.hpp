#pragma once
// Unicode character properties.

#include <string_view>

namespace velmora::platform {

/// True for characters that a quoted text shows as an escape rather than as
/// themselves: controls, format characters, line and paragraph separators,
/// surrogates, private-use and unassigned code points, and combining marks
/// (Grapheme_Extend).
bool is_unprintable(char32_t c);

/// True for Unicode White_Space characters.
bool is_white_space(char32_t c);

/// `text` without the White_Space characters at its start and its end. The
/// text is read as UTF-8; trimming stops at a byte sequence that is not.
std::string_view trim_white_space(std::string_view text);

}  // namespace velmora::platform
