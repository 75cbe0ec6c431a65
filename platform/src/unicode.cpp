/*
 * Unicode character classes, escapes, trimming and lower-casing for UTF-8 text, using ICU for
 * character properties and case mapping. Code points are classified by their general category and
 * binary properties. Trimming walks forward with ICU's decoder and backward with
 * `code_point_before`, stopping at the first byte that is not valid UTF-8. Lower-casing handles
 * pure ASCII directly and otherwise converts to UTF-16, maps with ICU's root locale and converts
 * back. Both conversions replace bad input with U+FFFD and give an empty text when ICU reports a
 * failure.
 */
#include "velmora/platform/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace velmora::platform {

bool is_unprintable(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  switch (u_charType(cp)) {
    case U_SPACE_SEPARATOR:
      // Any space separator other than the ASCII space, such as U+00A0 or U+3000, counts as
      // unprintable.
      return c != U' ';
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return true;
    default:
      break;
  }
  // Combining marks and other grapheme extenders have no look of their own, so they count as
  // unprintable too.
  return u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND);
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

void append_quoted_escape(std::string& out, char32_t c) {
  switch (c) {
    case 0:
      out += "\\0";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  }
}

namespace {

// The code point that ends `text` at `end` (exclusive), with its length in
// bytes; a byte that is not part of a valid sequence stands alone as U+FFFD.
std::pair<char32_t, std::size_t> code_point_before(std::string_view text, std::size_t end) {
  // Requires `end` > 0. The walk back passes at most three continuation bytes, the longest tail a
  // valid sequence has.
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  // Tries the farthest start first and takes the first piece that decodes as exactly one sequence.
  // For "x" followed by A9 with `end` 2, the walk stops at 0; "x A9" decodes only "x" and the lone
  // A9 fails, so the result is U+FFFD with length 1.
  for (std::size_t s = start; s < end; ++s) {
    const std::string_view piece = text.substr(s, end - s);
    UChar32 c = 0;
    int32_t offset = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(piece.data()), offset, static_cast<int32_t>(piece.size()), c);
    if (c >= 0 && static_cast<std::size_t>(offset) == piece.size()) return {static_cast<char32_t>(c), piece.size()};
  }
  return {0xFFFD, 1};
}

}  // namespace

bool is_alphanumeric(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

// Converts with U+FFFD for bytes that are not UTF-8.
std::u16string to_utf16(std::string_view text) {
  // Each UTF-8 byte yields at most one UTF-16 unit; the extra unit leaves room for ICU's
  // terminating zero.
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

std::string to_utf8(std::u16string_view text) {
  // Each UTF-16 unit becomes at most three bytes.
  std::string out(3 * text.size() + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    UChar32 c = 0;
    int32_t next = static_cast<int32_t>(begin);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), next, static_cast<int32_t>(text.size()), c);
    // An invalid byte ends trimming just as a non-space does; the backward loop treats its U+FFFD
    // the same way.
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    begin = static_cast<std::size_t>(next);
  }
  std::size_t end = text.size();
  while (end > begin) {
    const auto [c, length] = code_point_before(text, end);
    if (c == 0xFFFD || !is_white_space(c)) break;
    end -= length;
  }
  return text.substr(begin, end - begin);
}

std::string to_lowercase(std::string_view text) {
  // Most texts are ASCII: they need neither ICU nor two conversions.
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  const std::u16string source = to_utf16(text);
  // Full lower-casing grows a text by at most a factor of three.
  std::u16string lower(3 * source.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: Unicode's own mappings, no language's rules.
  const int32_t length = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), source.data(),
                                      static_cast<int32_t>(source.size()), "", &status);
  // When case mapping fails, the text comes back unchanged apart from any substituted U+FFFD.
  if (U_FAILURE(status)) return to_utf8(source);
  lower.resize(static_cast<std::size_t>(length));
  return to_utf8(lower);
}

}  // namespace velmora::platform
