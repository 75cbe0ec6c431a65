#pragma once
// Unicode character properties, and the small text helpers of the program:
// trimming, case mapping, and the ASCII tests and comparisons of protocol
// texts (URLs, HTTP fields, digests, markup).

#include <array>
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

/// `text` without spaces, tabs, carriage returns and line feeds at either
/// end. Unlike `trim_white_space`, every other byte is text: a form feed or
/// a no-break space at an end stays.
constexpr std::string_view trim_ascii_blanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

/// True for the ASCII letters A to Z and a to z.
constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// True for the ASCII digits 0 to 9.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

namespace text_detail {
// Hex digits by byte. A look-up rather than comparisons: digests are random,
// so a branch per character would be mispredicted about every other time.
inline constexpr std::array<bool, 256> kHexDigit = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("0123456789abcdefABCDEF")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
}  // namespace text_detail

/// True for the hex digits of either case: 0 to 9, a to f and A to F.
constexpr bool is_ascii_hex_digit(char c) { return text_detail::kHexDigit[static_cast<unsigned char>(c)]; }

/// True for the digits of lower-case hex: 0 to 9 and a to f.
constexpr bool is_lower_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f'); }

/// The value (0 to 15) of a hex digit of either case; -1 for any other byte.
constexpr int hex_digit_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// `c` with A to Z mapped to a to z; every other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

/// True when `a` and `b` have the same length and the same bytes once A to
/// Z are mapped to a to z on both sides; the case of no other letter is
/// ignored ("Ä" and "ä" differ).
constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

/// `text` (UTF-8) with every character mapped to its full lower case, as
/// Unicode defines it without a language's own rules (a final sigma
/// becomes "ς"; "İ" becomes "i" and a combining dot). Bytes that are not
/// UTF-8 become U+FFFD.
std::string to_lowercase(std::string_view text);

}  // namespace velmora::platform
