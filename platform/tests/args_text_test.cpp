// UTF-8 checks, similarity and the colour choice of the command-line parser.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args_detail.hpp"
#include "velmora/platform/args_style.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::platform {
namespace {

using namespace args_detail;

// Each rejected case breaks a single UTF-8 rule; the accepted ones run from empty text to a
// four-byte sequence at the top of the range.
TEST(ArgsText, RecognisesWellFormedUtf8) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x9C\x93", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"\xFF", false},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"a\x80z", false},            // stray continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
  }
  // Each bad byte, including a lead byte cut off at the end, becomes one three-byte replacement
  // sequence, while valid text comes back byte for byte.
  EXPECT_EQ(to_valid_utf8("a\xFF"
                          "b\xC3"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(to_valid_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
  // Width counts code points, not bytes: these five bytes give 4.
  EXPECT_EQ(text_width("caf\xC3\xA9"), 4u);
  EXPECT_EQ(first_code_point("\xC3\xA9x"), "\xC3\xA9");
}

TEST(ArgsText, JaroSimilarity) {
  EXPECT_DOUBLE_EQ(jaro_similarity("same", "same"), 1.0);
  EXPECT_DOUBLE_EQ(jaro_similarity("", ""), 1.0);
  EXPECT_DOUBLE_EQ(jaro_similarity("abc", ""), 0.0);
  EXPECT_DOUBLE_EQ(jaro_similarity("abc", "xyz"), 0.0);
  // Six matches and one transposed pair give (6/6 + 6/6 + 5/6) / 3 = 0.944444.
  EXPECT_NEAR(jaro_similarity("MARTHA", "MARHTA"), 0.944444, 1e-6);
  // Four matches with none transposed give (4/5 + 4/8 + 4/4) / 3 = 0.766667. The unequal lengths
  // enter only through the first two fractions.
  EXPECT_NEAR(jaro_similarity("DIXON", "DICKSONX"), 0.766667, 1e-6);
  // The match window is 5 / 2 - 1 = 1, so C and T, three places apart, do not match. R, A and E
  // do, giving (3/5 + 3/5 + 3/3) / 3 = 0.733333.
  EXPECT_NEAR(jaro_similarity("CRATE", "TRACE"), 0.733333, 1e-6);
}

// A prefix, a case difference, a dropped letter and a swap all still find their name. A single
// letter, an empty query or an empty list give nothing.
TEST(ArgsText, SuggestsOnlyCloseWords) {
  const std::vector<std::string> names = {"validate", "verify", "format", "help"};
  EXPECT_EQ(closest_match("val", names), "validate");
  EXPECT_EQ(closest_match("Validate", names), "validate");
  EXPECT_EQ(closest_match("verfy", names), "verify");
  EXPECT_EQ(closest_match("fromat", names), "format");
  EXPECT_EQ(closest_match("x", names), std::nullopt);
  EXPECT_EQ(closest_match("", names), std::nullopt);
  EXPECT_EQ(closest_match("anything", {}), std::nullopt);
}

// With nothing set, the terminal decides. "0" in the first variable or "1" in the second turns
// styling off, and "1" in the third forces it on and wins over the second. Empty values count as
// unset.
TEST(ArgsStyle, FollowsTheColourVariables) {
  struct Case {
    ColourEnvironment env;
    bool terminal;
    TextStyle expected;
  };
  using S = TextStyle;
  const std::optional<std::string_view> unset;
  const std::vector<Case> cases = {
      {{unset, unset, unset}, false, S::plain}, {{unset, unset, unset}, true, S::styled},
      {{"0", unset, unset}, true, S::plain},    {{"1", unset, unset}, false, S::plain},
      {{unset, "1", unset}, true, S::plain},    {{unset, "", unset}, true, S::styled},
      {{unset, unset, "1"}, false, S::styled},  {{unset, unset, "0"}, false, S::plain},
      {{unset, unset, ""}, true, S::styled},    {{unset, "1", "1"}, false, S::styled},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_text_style(c.env, c.terminal), c.expected);
}

}  // namespace
}  // namespace velmora::platform
