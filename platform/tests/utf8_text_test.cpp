#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "velmora/platform/unicode.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::platform {
namespace {

TEST(Utf8WithReplacement, ReplacesEachMaximalInvalidSequence) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                                   // truncated: one replacement
      {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                        // overlong: byte by byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},        // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_with_replacement(in), out);
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  a b\t\n", "a b"},
      {"\xC2\xA0\xE2\x80\x83x\xE3\x80\x80", "x"},  // no-break space, em space, ideographic space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},          // zero width space is not white space
      {"\xFF x \xFF", "\xFF x \xFF"},
      {" \xA0", "\xA0"},                            // a lone continuation byte is text
      {" \t ", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

}  // namespace
}  // namespace velmora::platform
