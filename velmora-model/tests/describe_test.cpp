// The quoted form of texts in messages: which characters are escaped and how.

#include "velmora/model/describe.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::model {
namespace {

TEST(DescribeString, EscapesWhatDoesNotPrintAndKeepsTheRest) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"(string "")"},
      {"plain text", R"(string "plain text")"},
      {"a\"b\\c", R"(string "a\"b\\c")"},
      {std::string_view("\0\t\r\n", 4), R"(string "\0\t\r\n")"},
      {"\x07\x1F\x7F", R"(string "\u{7}\u{1f}\u{7f}")"},
      {"\xC2\x85", R"(string "\u{85}")"},        // NEXT LINE, a control
      {"\xC2\xAD", R"(string "\u{ad}")"},        // SOFT HYPHEN, a format character
      {"e\xCC\x81", R"(string "e\u{301}")"},     // a combining mark
      {"\xEE\x80\x80", R"(string "\u{e000}")"},  // private use
      {"\xF0\x9F\x98\x80 \xC3\xA9", "string \"\xF0\x9F\x98\x80 \xC3\xA9\""},
      // Every separator but the space itself.
      {"a\xC2\xA0"
       "b",
       R"(string "a\u{a0}b")"},                  // NO-BREAK SPACE
      {"\xE1\x9A\x80", R"(string "\u{1680}")"},  // OGHAM SPACE MARK
      {"\xE2\x80\x80\xE2\x80\x8A", R"(string "\u{2000}\u{200a}")"},
      {"\xE2\x80\xAF", R"(string "\u{202f}")"},  // NARROW NO-BREAK SPACE
      {"\xE2\x81\x9F", R"(string "\u{205f}")"},  // MEDIUM MATHEMATICAL SPACE
      {"\xE3\x80\x80", R"(string "\u{3000}")"},  // IDEOGRAPHIC SPACE
      {"\xE2\x80\xA8\xE2\x80\xA9", R"(string "\u{2028}\u{2029}")"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(describe_string(text), expected) << text;
}

TEST(DescribeString, EveryOtherSpaceSeparatorIsEscaped) {
  for (char32_t c = 0x2001; c <= 0x2009; ++c) {
    const std::string utf8 = {static_cast<char>(0xE2), static_cast<char>(0x80), static_cast<char>(0x80 + (c - 0x2000))};
    char expected[32];
    std::snprintf(expected, sizeof expected, "string \"\\u{%x}\"", static_cast<unsigned>(c));
    EXPECT_EQ(describe_string(utf8), expected);
  }
}

}  // namespace
}  // namespace velmora::model
