#pragma once
// Unicode character properties.

#include <string>
#include <string_view>

namespace velmora::platform {

/// True for characters that a quoted text shows as an escape rather than as
/// themselves: controls, format characters, separators other than the space
/// (U+00A0, U+2000 to U+200A, U+3000 and the other space separators, and the
/// line and paragraph separators), surrogates, private-use and unassigned code points, and combining marks
/// (Grapheme_Extend).
bool is_unprintable(char32_t c);

/// Appends the quoted form's escape of `c` to `out`: \0, \t, \n or \r for
/// NUL, tab, line feed and carriage return, else \u{hex} with the code point
/// in lower-case hexadecimal without leading zeros.
void append_quoted_escape(std::string& out, char32_t c);

/// True for Unicode White_Space characters.
bool is_white_space(char32_t c);

/// True for characters that are alphabetic or numeric in the Unicode sense
/// (the Alphabetic property, or the general categories Nd, Nl and No).
bool is_alphanumeric(char32_t c);

/// `text` without the Unicode White_Space characters at either end. Bytes
/// that are not valid UTF-8 count as text, never as white space.
std::string_view trim_white_space(std::string_view text);

/// `text` (UTF-8) with every character mapped to its full lower case, as
/// Unicode defines it without a language's own rules (a final sigma
/// becomes "ς"; "İ" becomes "i" and a combining dot). Bytes that are not
/// UTF-8 become U+FFFD.
std::string to_lowercase(std::string_view text);

}  // namespace velmora::platform
