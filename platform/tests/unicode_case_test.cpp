#include <velmora/platform/unicode_case.hpp>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

TEST(UnicodeCase, LowerCasesAllOfUnicodeNotOnlyAscii) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Llama-3", "llama-3"},
        {"", ""},
        {"ÄRGER Über", "ärger über"},
        {"İstanbul", "i\xcc\x87stanbul"},  // one character becomes two
        {"ΟΔΟΣ", "οδος"},                  // the final sigma
        {"ABC\xff" "DEF", "abc\xff" "def"},  // bytes that are not UTF-8 stay
    };
    for (const auto& [text, lower] : cases) {
        EXPECT_EQ(to_lower_case(text), lower) << text;
    }
}

TEST(UnicodeCase, AlphanumericMeansAlphabeticOrNumeric) {
    for (const char32_t c : {U'a', U'Z', U'7', U'é', U'ß', U'中', U'٣', U'Ⅻ', U'½'}) {
        EXPECT_TRUE(is_alphanumeric(c)) << static_cast<std::uint32_t>(c);
    }
    for (const char32_t c : {U'-', U'_', U'.', U' ', U'/', U':', U'…', U'\u00a0', U'€'}) {
        EXPECT_FALSE(is_alphanumeric(c)) << static_cast<std::uint32_t>(c);
    }
}

}  // namespace
}  // namespace velmora::platform
