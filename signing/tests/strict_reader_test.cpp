// The strict reader: the reader core's syntax and messages, with repeated
// member names refused.

#include "velmora/signing/strict_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "velmora/model/json_writer.hpp"

namespace velmora::signing {
namespace {

// Returns "error: " plus the message, or a compact rewrite of the value, so both outcomes compare
// as one string.
std::string read(std::string_view in) {
  auto r = parse_json_strict(in);
  if (!r) return "error: " + r.error().text();
  return model::to_json(*r, model::JsonLayout::Compact);
}

struct Case {
  std::string input;
  std::string expected;
};

// Lets gtest name a failing parameterised case by its input text.
void PrintTo(const Case& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

class StrictReader : public testing::TestWithParam<Case> {};

TEST_P(StrictReader, Reads) { EXPECT_EQ(read(GetParam().input), GetParam().expected); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, StrictReader, testing::Values(
    Case{"{\"a\":1,\"a\":2}", "error: duplicate member name 'a' at line 1 column 13"},
    Case{"{\"a\":1,\"\\u0061\":2}", "error: duplicate member name 'a' at line 1 column 18"},
    Case{"{\"a\":{\"a\":1},\"b\":[{\"a\":2}]}", "{\"a\":{\"a\":1},\"b\":[{\"a\":2}]}"},
    Case{"{\"b\":1,\n \"a\":2,\n \"b\":[1,2]}", "error: duplicate member name 'b' at line 3 column 11"},
    Case{"{}\n", "{}"},
    Case{"{} {}", "error: trailing characters at line 1 column 4"},
    Case{"", "error: EOF while parsing a value at line 1 column 0"},
    Case{"\xEF\xBB\xBF{}", "error: expected value at line 1 column 1"},
    Case{"1e400", "error: number out of range at line 1 column 5"},
    Case{"-1e400", "error: number out of range at line 1 column 6"},
    Case{"[1e-400,-1e-400]", "[0.0,-0.0]"},
    Case{"[0,-0,1.0]", "[0,-0.0,1.0]"},
    Case{"18446744073709551615", "18446744073709551615"},
    Case{"18446744073709551616", "1.8446744073709552e+19"},
    Case{"-9223372036854775808", "-9223372036854775808"},
    Case{"-9223372036854775809", "-9.223372036854776e+18"},
    Case{"[1,]", "error: trailing comma at line 1 column 4"},
    Case{"\"\\ud800\"", "error: unexpected end of hex escape at line 1 column 8"},
    Case{"\"\xff\"", "error: invalid unicode code point at line 1 column 2"}
));
// clang-format on

TEST(StrictReaderForms, NumberForms) {
  // 0 stays an unsigned integer, and -0 becomes a double so its sign survives. The exact u64
  // maximum and i64 minimum stay integers.
  auto zero = parse_json_strict("0");
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->is_unsigned());
  auto minus_zero = parse_json_strict("-0");
  ASSERT_TRUE(minus_zero);
  ASSERT_TRUE(minus_zero->is_double());
  EXPECT_TRUE(std::signbit(minus_zero->as_double()));
  auto max = parse_json_strict("18446744073709551615");
  ASSERT_TRUE(max && max->is_unsigned());
  auto min = parse_json_strict("-9223372036854775808");
  ASSERT_TRUE(min && min->is_signed());
}

TEST(StrictReaderForms, NestingLimit) {
  // 127 nested arrays are accepted and 128 are refused. The error points at column 128, the
  // bracket that goes past the limit.
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json_strict(ok));
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(read(deep), "error: recursion limit exceeded at line 1 column 128");
}

TEST(StrictReaderForms, TextEntryPointWrapsErrors) {
  // The text entry point turns reader failures into a TrustError of kind Json whose text starts
  // with "JSON error: ".
  auto ok = parse_json_strict_text("{\"a\":[true]}");
  ASSERT_TRUE(ok);
  EXPECT_EQ(model::to_json(*ok, model::JsonLayout::Compact), "{\"a\":[true]}");
  // The failing inputs cover empty input, truncation, a missing comma, duplicate names and the
  // invalid UTF-8 sequence C3 28.
  for (std::string bad : {"", "{", "[1 2]", "{\"a\":1,\"a\":1}", "\"\xc3\x28\""}) {
    auto r = parse_json_strict_text(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), TrustErrorKind::Json);
    EXPECT_TRUE(r.error().text().starts_with("JSON error: ")) << r.error().text();
  }
}

}  // namespace
}  // namespace velmora::signing
