/*
 * Checks that OptionalText holds any text or nothing in 16 bytes: absence equals std::nullopt and
 * differs from every text, the empty one included, and copying, moving, reset, value_or and
 * assignment keep that through inline and heap lengths.
 */
#include "velmora/model/optional_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::model {
namespace {

TEST(OptionalText, HoldsAnyTextOrNothingInSixteenBytes) {
  static_assert(sizeof(OptionalText) == 16);
  const OptionalText absent;
  EXPECT_FALSE(absent.has_value());
  EXPECT_EQ(absent, std::nullopt);
  EXPECT_EQ(absent.value_or("fallback"), "fallback");

  // Empty, inline and heap texts are all present, and distinct from absence.
  for (const std::string& text : {std::string(), std::string(15, 'i'), std::string(16, 'h'), std::string(300, 'h')}) {
    // The loop's 15- and 16-character texts sit on either side of the inline limit, so both
    // storage forms are tried.
    OptionalText present(text);
    ASSERT_TRUE(present.has_value()) << text.size();
    EXPECT_EQ(*present, text);
    EXPECT_EQ(present, text);
    EXPECT_NE(present, absent);
    EXPECT_EQ(present.value_or("fallback"), text);
    OptionalText copy(present);
    EXPECT_EQ(copy, present);
    OptionalText moved(std::move(copy));
    EXPECT_EQ(moved, present);
    moved.reset();
    EXPECT_EQ(moved, absent);
    moved = present;
    EXPECT_EQ(moved, present);
    moved = std::nullopt;
    EXPECT_FALSE(moved);
  }
}

TEST(OptionalText, ChangesThroughItsAccessors) {
  OptionalText text;
  text.emplace(std::string(40, 'a'));
  // The text is reached through operator->, and below through operator*, which replaces it in
  // place.
  EXPECT_EQ(text->size(), 40u);
  *text = "short";
  EXPECT_EQ(text, "short");
  text = text;  // NOLINT: self-assignment keeps the text
  EXPECT_EQ(text, "short");
  text = OptionalText(std::string(20, 'b'));
  EXPECT_EQ(text, std::string(20, 'b'));
  EXPECT_NE(text, OptionalText("other"));
}

}  // namespace
}  // namespace velmora::model
