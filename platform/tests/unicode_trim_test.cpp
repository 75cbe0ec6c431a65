#include <velmora/platform/unicode.hpp>

#include <gtest/gtest.h>

#include <string_view>

namespace velmora::platform {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"", ""},
        {" \t\r\n\f\v", ""},
        {"  a b  ", "a b"},
        {"\u00a0\u3000x\u2028\u0085", "x"},  // no-break, ideographic, line separator, next line
        {"\u200bx\u200b", "\u200bx\u200b"},  // a zero-width space is not White_Space
        {" \xff ", "\xff"},                  // trimming stops at bytes that are not UTF-8
        {"\xe3\x80 x", "\xe3\x80 x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
    }
}

}  // namespace
}  // namespace velmora::platform
