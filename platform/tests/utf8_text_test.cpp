/*
 * Tests the UTF-8 and ASCII text helpers. Invalid runs are replaced; one character is decoded at a
 * byte offset, and the result is checked against utf8_valid_up_to. Trimming is tested with Unicode
 * white space and with ASCII blanks only. ASCII case-insensitive comparison and hex-digit
 * classification are checked against every byte value.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmora/platform/unicode.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::platform {
namespace {

// A valid but cut-short prefix such as "\xE2\x82" becomes one replacement. Bytes that can never
// begin a valid form are replaced one by one: the overlong "\xC0\xAF" gives two replacements, and
// the surrogate "\xED\xA0\x80" gives three.
TEST(Utf8WithReplacement, ReplacesEachMaximalInvalidSequence) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated: one replacement
      {"\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: byte by byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_with_replacement(in), out);
}

// Each case gives a byte offset, and decoded holds the code point and its length in bytes. Offset
// 1 in "\xC3\xA9" lands on a continuation byte, so it must fail.
TEST(DecodeUtf8At, DecodesValidFormsOnly) {
  struct Case {
    std::string bytes;
    std::size_t at;
    std::optional<Utf8Char> decoded;
  };
  const std::vector<Case> cases{
      {"a", 0, Utf8Char{U'a', 1}},
      {"x\xC3\xA9", 1, Utf8Char{0xE9, 2}},
      {"\xE2\x9C\x93", 0, Utf8Char{0x2713, 3}},
      {"\xF0\x9F\x98\x80", 0, Utf8Char{0x1F600, 4}},
      {"\xF4\x8F\xBF\xBF", 0, Utf8Char{0x10FFFF, 4}},
      {"\xC2\x80", 0, Utf8Char{0x80, 2}},  // the smallest of each length
      {"\xE0\xA0\x80", 0, Utf8Char{0x800, 3}},
      {"\xF0\x90\x80\x80", 0, Utf8Char{0x10000, 4}},
      {"\xED\x9F\xBF", 0, Utf8Char{0xD7FF, 3}},  // just below the surrogates
      {"\xEE\x80\x80", 0, Utf8Char{0xE000, 3}},  // just above them
      {"\xC3\xA9", 1, std::nullopt},             // a continuation byte
      {"\x80", 0, std::nullopt},
      {"\xC0\xAF", 0, std::nullopt},  // overlong forms
      {"\xC1\x81", 0, std::nullopt},
      {"\xE0\x80\xAF", 0, std::nullopt},
      {"\xE0\x9F\xBF", 0, std::nullopt},
      {"\xF0\x80\x80\x80", 0, std::nullopt},
      {"\xF0\x8F\xBF\xBF", 0, std::nullopt},
      {"\xED\xA0\x80", 0, std::nullopt},  // surrogates
      {"\xED\xBF\xBF", 0, std::nullopt},
      {"\xF4\x90\x80\x80", 0, std::nullopt},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, std::nullopt},
      {"\xFF", 0, std::nullopt},
      {"\xC3", 0, std::nullopt},  // cut short
      {"\xE2\x9C", 0, std::nullopt},
      {"\xF0\x9F\x98", 0, std::nullopt},
      {"\xE2\x9Cx", 0, std::nullopt},  // broken off by another character
  };
  for (const Case& c : cases) {
    const auto decoded = decode_utf8_at(c.bytes, c.at);
    // The presence check is an ASSERT because the lines after it dereference c.decoded when
    // decoded is set.
    ASSERT_EQ(decoded.has_value(), c.decoded.has_value()) << ::testing::PrintToString(c.bytes);
    // A form decodes exactly where the validator accepts it.
    const std::string_view from = std::string_view(c.bytes).substr(c.at);
    // A failed decode must mean the validator accepts zero bytes from that offset. A success means
    // it accepts exactly the decoded length.
    if (!decoded) {
      EXPECT_EQ(utf8_valid_up_to(from), 0u) << ::testing::PrintToString(c.bytes);
      continue;
    }
    EXPECT_EQ(decoded->code_point, c.decoded->code_point) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(decoded->length, c.decoded->length) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(utf8_valid_up_to(from.substr(0, decoded->length)), decoded->length);
  }
}

// Trimming stops at an invalid or lone continuation byte and keeps it as text. Only code points
// that count as white space are removed, which is why the zero width space stays.
TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  a b\t\n", "a b"},
      {"\xC2\xA0\xE2\x80\x83x\xE3\x80\x80", "x"},  // no-break space, em space, ideographic space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},          // zero width space is not white space
      {"\xFF x \xFF", "\xFF x \xFF"},
      {" \xA0", "\xA0"},  // a lone continuation byte is text
      {" \t ", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

TEST(TrimAsciiBlanks, RemovesOnlySpacesTabsAndLineBreaksAtBothEnds) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {" \t a b \r\n", "a b"},
      {"\f a \v", "\f a \v"},                      // other ASCII white space is text
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // so is a no-break space
      {" \t\r\n", ""},
      {"", ""},
  };
  // The last check runs the same "\f a \v" input through trim_white_space, which removes the form
  // feed and vertical tab that trim_ascii_blanks keeps.
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_ascii_blanks(in), out) << in;
  EXPECT_EQ(trim_white_space("\f a \v"), "a");
}

TEST(AsciiText, EqualIgnoringAsciiCaseFoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const std::vector<Case> cases{
      {"Alpha", "ALPHA", true},
      {"%2E%2e", "%2e%2E", true},
      {"", "", true},
      {"alpha", "alph", false},
      {"\xC3\x84rger", "\xC3\xA4rger", false},  // Ä and ä
      {"a@", "a`", false},                      // 0x40 and 0x60: not letters
      {"[", "{", false},
  };
  // Each pair is checked in both argument orders. Only A-Z and a-z fold, so '@' and '`' (0x40 and
  // 0x60) stay unequal even though they differ by the same bit as the two cases of a letter.
  for (const Case& c : cases) {
    EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(equal_ignoring_ascii_case(c.b, c.a), c.equal) << c.b << " " << c.a;
  }
}

TEST(AsciiText, HexDigitsOfEitherCaseOrOfLowerCase) {
  struct Case {
    char c;
    int value;  // -1: not a hex digit
    bool lower;
  };
  const std::vector<Case> cases{
      {'0', 0, true},   {'9', 9, true},    {'a', 10, true},     {'f', 15, true},     {'A', 10, false}, {'F', 15, false},
      {'/', -1, false}, {':', -1, false},  {'@', -1, false},    {'G', -1, false},    {'`', -1, false}, {'g', -1, false},
      {' ', -1, false}, {'\0', -1, false}, {'\xE6', -1, false}, {'\xB0', -1, false},
  };
  // The high bytes '\xE6' and '\xB0' are included so that values at or above 0x80, which are
  // negative when char is signed, are shown not to be taken as digits.
  for (const Case& c : cases) {
    EXPECT_EQ(hex_digit_value(c.c), c.value) << c.c;
    EXPECT_EQ(is_ascii_hex_digit(c.c), c.value >= 0) << c.c;
    EXPECT_EQ(is_lower_hex_digit(c.c), c.lower) << c.c;
  }
  // Every byte: the tests agree with the value.
  for (int b = 0; b < 256; ++b) {
    // The checks tie the three predicates to hex_digit_value. A lower-case hex digit is any hex
    // digit except A-F, and an ASCII digit is a hex value below 10.
    const char c = static_cast<char>(b);
    EXPECT_EQ(is_ascii_hex_digit(c), hex_digit_value(c) >= 0) << b;
    EXPECT_EQ(is_lower_hex_digit(c), hex_digit_value(c) >= 0 && !(c >= 'A' && c <= 'F')) << b;
    EXPECT_EQ(is_ascii_digit(c), hex_digit_value(c) >= 0 && hex_digit_value(c) < 10) << b;
  }
}

}  // namespace
}  // namespace velmora::platform
