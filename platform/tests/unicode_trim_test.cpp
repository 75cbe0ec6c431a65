#include <velmora/platform/unicode.hpp>
#include <velmora/platform/utf8.hpp>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space(" \t\n\r\v\f"), "");
  EXPECT_EQ(trim_white_space("\u3000\u00a0a b\u2003\u0085"), "a b");
  EXPECT_EQ(trim_white_space("x"), "x");
  EXPECT_EQ(trim_white_space(" \xff "), "\xff") << "invalid bytes are kept";
  EXPECT_EQ(trim_white_space("\u200b"), "\u200b") << "zero width space is no White_Space";
}

TEST(ToValidUtf8, ReplacesEveryInvalidByte) {
  EXPECT_EQ(to_valid_utf8(""), "");
  EXPECT_EQ(to_valid_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(to_valid_utf8("a\xff" "b"), "a\uFFFD" "b");
  EXPECT_EQ(to_valid_utf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD") << "a surrogate";
  EXPECT_EQ(to_valid_utf8("end\xe2\x82"), "end\uFFFD\uFFFD");
}

}  // namespace
}  // namespace velmora::platform
