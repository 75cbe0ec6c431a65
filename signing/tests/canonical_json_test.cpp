// The canonical JSON form: member order, numbers, strings, and the examples
// of RFC 8785.

#include "velmora/signing/canonical_json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "canonical_writer.hpp"

namespace velmora::signing {
namespace {

// Canonicalizes JSON text and folds any failure into one string: "error: " followed by the error's
// text. This lets the table cases below compare a success and a refusal against a single expected
// string.
std::string canonical(std::string text) {
  auto r = canonicalize(std::move(text));
  if (!r) return "error: " + r.error().text();
  return *r;
}

// Does the same folding for a value tree already built in memory, going through
// canonical_bytes_of_value instead of the text parser. It serves cases no JSON text can give
// directly, such as an exact bit pattern or a non-finite double.
std::string canonical_value(const model::JsonValue& v) {
  auto r = canonical_bytes_of_value(v);
  if (!r) return "error: " + r.error().text();
  return *r;
}

struct Case {
  std::string input;
  std::string expected;
};

// Prints only the input when a parameterized case fails, so the failure names the JSON text that
// produced it.
void PrintTo(const Case& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

class Canonicalize : public testing::TestWithParam<Case> {};

// Every case in the suites below runs through this one body: the canonical result must equal the
// expected bytes exactly, error text and position included.
TEST_P(Canonicalize, Text) { EXPECT_EQ(canonical(GetParam().input), GetParam().expected); }

// clang-format off
INSTANTIATE_TEST_SUITE_P(Structure, Canonicalize, testing::Values(
    Case{"{ \"b\" : [ 1 , 2 ] , \"a\" : true }", "{\"a\":true,\"b\":[1,2]}"},
    Case{"{}", "{}"}, Case{"[]", "[]"}, Case{" null ", "null"}, Case{"true", "true"}, Case{"false", "false"},
    Case{"\"x\"", "\"x\""}, Case{"7", "7"},
    Case{"{\"b\":{\"d\":1,\"c\":2},\"a\":0}", "{\"a\":0,\"b\":{\"c\":2,\"d\":1}}"},
    Case{"[{\"b\":1,\"a\":2},[{\"d\":[],\"c\":{}}]]", "[{\"a\":2,\"b\":1},[{\"c\":{},\"d\":[]}]]"},
    Case{"{\"ab\":1,\"a\":2,\"B\":3,\"\":4}", "{\"\":4,\"B\":3,\"a\":2,\"ab\":1}"},
    // U+1F600 (first code unit 0xD83D) before U+FB01, against the byte order.
    Case{"{\"\\ufb01\":1,\"\\ud83d\\ude00\":2}", "{\"\xF0\x9F\x98\x80\":2,\"\xEF\xAC\x81\":1}"},
    Case{"{\"\xEF\xAC\x81x\":1,\"\xF0\x9F\x98\x80\":2,\"\xF0\x9F\x98\x81\":3,\"\xF0\x9F\x98\x80" "a\":4,\"z\":5}",
         "{\"z\":5,\"\xF0\x9F\x98\x80\":2,\"\xF0\x9F\x98\x80" "a\":4,\"\xF0\x9F\x98\x81\":3,\"\xEF\xAC\x81x\":1}"},
    // Names with escapes sort by their characters and are written escaped.
    Case{"{\"b\":1,\"\\\"\":2,\"\\u0001\":3,\"\\n\":4}", "{\"\\u0001\":3,\"\\n\":4,\"\\\"\":2,\"b\":1}"},
    // RFC 8785, section 3.2.3.
    Case{"{\"\\u20ac\":\"Euro Sign\",\"\\r\":\"Carriage Return\",\"\\ufb33\":\"Hebrew Letter Dalet With Dagesh\","
         "\"1\":\"One\",\"\\ud83d\\ude00\":\"Emoji: Grinning Face\",\"\\u0080\":\"Control\","
         "\"\\u00f6\":\"Latin Small Letter O With Diaeresis\"}",
         "{\"\\r\":\"Carriage Return\",\"1\":\"One\",\"\xC2\x80\":\"Control\","
         "\"\xC3\xB6\":\"Latin Small Letter O With Diaeresis\",\"\xE2\x82\xAC\":\"Euro Sign\","
         "\"\xF0\x9F\x98\x80\":\"Emoji: Grinning Face\",\"\xEF\xAC\xB3\":\"Hebrew Letter Dalet With Dagesh\"}"},
    // RFC 8785, section 3.2.2.
    Case{"{\n  \"numbers\": [333333333.33333329, 1E30, 4.50, 2e-3, 0.000000000000000000000000001],\n"
         "  \"string\": \"\\u20ac$\\u000F\\u000aA'\\u0042\\u0022\\u005c\\\\\\\"\\/\",\n"
         "  \"literals\": [null, true, false]\n}",
         "{\"literals\":[null,true,false],\"numbers\":[333333333.3333333,1e+30,4.5,0.002,1e-27],"
         "\"string\":\"\xE2\x82\xAC$\\u000f\\nA'B\\\"\\\\\\\\\\\"/\"}"}
));

// Numbers are written as doubles. For example, 1.0 and -0 become 1 and 0, integers up to 1e20 stay
// in plain digits while 1e21 switches to exponent form, and 9007199254740993 cannot be held
// exactly, so it comes out as 9007199254740992. The 64-bit extremes print as their nearest double,
// ending in zeros.
INSTANTIATE_TEST_SUITE_P(Numbers, Canonicalize, testing::Values(
    Case{"1.0", "1"}, Case{"-0", "0"}, Case{"-0.0", "0"}, Case{"2.5E3", "2500"}, Case{"0.1", "0.1"},
    Case{"1e20", "100000000000000000000"}, Case{"1e21", "1e+21"}, Case{"0.000001", "0.000001"},
    Case{"1e-7", "1e-7"}, Case{"-1.5e-9", "-1.5e-9"}, Case{"5e-324", "5e-324"}, Case{"123e-2", "1.23"},
    Case{"9007199254740993", "9007199254740992"},
    Case{"18446744073709551615", "18446744073709552000"},
    Case{"-9223372036854775808", "-9223372036854776000"},
    Case{"[-1,-9007199254740992,-9007199254740993]", "[-1,-9007199254740992,-9007199254740992]"},
    Case{"1.7976931348623157e308", "1.7976931348623157e+308"}
));

INSTANTIATE_TEST_SUITE_P(Strings, Canonicalize, testing::Values(
    Case{"\"\\u0041\"", "\"A\""}, Case{"\"\\/\"", "\"/\""}, Case{"\"\\u00e9\"", "\"\xC3\xA9\""},
    Case{"\"\\u007f\"", "\"\x7F\""}, Case{"\"\\u000B\\u001F\"", "\"\\u000b\\u001f\""}, Case{"\"\\t\"", "\"\\t\""},
    Case{"\"\\b\\f\\n\\r\\u0000\"", "\"\\b\\f\\n\\r\\u0000\""},
    Case{"\"\\u2028\\u2029\"", "\"\xE2\x80\xA8\xE2\x80\xA9\""},
    Case{"\"\\ud83d\\ude00\"", "\"\xF0\x9F\x98\x80\""},
    Case{"\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""}
));

INSTANTIATE_TEST_SUITE_P(Refusals, Canonicalize, testing::Values(
    Case{"{\"a\":1,\"a\":2}", "error: JSON error: duplicate member name 'a' at line 1 column 13"},
    Case{"{\"a\":1,\"\\u0061\":2}", "error: JSON error: duplicate member name 'a' at line 1 column 18"},
    Case{"{\"a\":1", "error: JSON error: EOF while parsing an object at line 1 column 6"},
    Case{"nope", "error: JSON error: expected ident at line 1 column 2"}
));
// clang-format on

// RFC 8785, appendix B: IEEE 754 bit patterns and their canonical forms.
TEST(CanonicalNumbers, Rfc8785AppendixB) {
  // Each entry pairs an IEEE 754 bit pattern with the exact text the canonical writer must
  // produce; bit_cast below rebuilds the double from those bits without any conversion.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0x0000000000000000, "0"},
      {0x8000000000000000, "0"},
      {0x0000000000000001, "5e-324"},
      {0x8000000000000001, "-5e-324"},
      {0x7fefffffffffffff, "1.7976931348623157e+308"},
      {0xffefffffffffffff, "-1.7976931348623157e+308"},
      {0x4340000000000000, "9007199254740992"},
      {0xc340000000000000, "-9007199254740992"},
      {0x4430000000000000, "295147905179352830000"},
      {0x44b52d02c7e14af5, "9.999999999999997e+22"},
      {0x44b52d02c7e14af6, "1e+23"},
      {0x44b52d02c7e14af7, "1.0000000000000001e+23"},
      {0x444b1ae4d6e2ef4e, "999999999999999700000"},
      {0x444b1ae4d6e2ef4f, "999999999999999900000"},
      {0x444b1ae4d6e2ef50, "1e+21"},
      {0x3eb0c6f7a0b5ed8c, "9.999999999999997e-7"},
      {0x3eb0c6f7a0b5ed8d, "0.000001"},
      {0x41b3de4355555553, "333333333.3333332"},
      {0x41b3de4355555554, "333333333.33333325"},
      {0x41b3de4355555555, "333333333.3333333"},
      {0x41b3de4355555556, "333333333.3333334"},
      {0x41b3de4355555557, "333333333.33333343"},
      {0xbecbf647612f3696, "-0.0000033333333333333333"},
      {0x43143ff3c1cb0959, "1424953923781206.2"},
  };
  for (auto [bits, expected] : cases) {
    // On failure the bits are printed in hex, so the failing row can be found in the table.
    EXPECT_EQ(canonical_value(model::JsonValue(std::bit_cast<double>(bits))), expected) << std::hex << bits;
  }
}

// The integer constructors of JsonValue still print through double. uint64 max, int64 min and
// 2^53+1 come out as their nearest doubles, matching the text cases in the Numbers suite.
TEST(CanonicalNumbers, IntegerFormsAreDoubles) {
  EXPECT_EQ(canonical_value(model::JsonValue(std::numeric_limits<std::uint64_t>::max())), "18446744073709552000");
  EXPECT_EQ(canonical_value(model::JsonValue(std::numeric_limits<std::int64_t>::min())), "-9223372036854776000");
  EXPECT_EQ(canonical_value(model::JsonValue((std::uint64_t{1} << 53) + 1)), "9007199254740992");
  EXPECT_EQ(canonical_value(model::JsonValue::signed_integer(0)), "0");
  EXPECT_EQ(canonical_value(model::JsonValue::signed_integer(42)), "42");
}

// NaN and both infinities are refused even when they sit in an array after a valid element. The
// error carries no position, unlike the parser's refusals.
TEST(CanonicalNumbers, NonFiniteNumbersFail) {
  for (double d : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    model::JsonArray nested{model::JsonValue(1), model::JsonValue(d)};
    auto r = canonical_bytes_of_value(model::JsonValue(std::move(nested)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid float value");
    EXPECT_FALSE(r.error().has_position());
  }
}

// Names inserted here still come out in UTF-16 code unit order, not byte order. The supplementary
// character sorts before U+FB01 because its first code unit is a surrogate below 0xFB01.
TEST(CanonicalValue, MembersOfValueTrees) {
  model::JsonObject o;
  o.insert_or_assign("\xEF\xAC\x81", model::JsonValue(1));
  o.insert_or_assign("\xF0\x9F\x98\x80", model::JsonValue(2));
  o.insert_or_assign("a", model::JsonValue(model::JsonArray{model::JsonValue(1.5), model::JsonValue(nullptr)}));
  EXPECT_EQ(canonical_value(model::JsonValue(std::move(o))),
            "{\"a\":[1.5,null],\"\xF0\x9F\x98\x80\":2,\"\xEF\xAC\x81\":1}");
}

// utf16_less orders UTF-8 names by their UTF-16 code units. A proper prefix sorts first and
// uppercase sorts before lowercase. Supplementary characters, whose surrogates begin at 0xD800,
// sort after U+D7FF but before U+E000, which is the reverse of their UTF-8 byte order.
TEST(Utf16Order, Names) {
  using detail::utf16_less;
  EXPECT_TRUE(utf16_less("", "a"));
  EXPECT_FALSE(utf16_less("a", ""));
  EXPECT_FALSE(utf16_less("a", "a"));
  EXPECT_TRUE(utf16_less("a", "ab"));
  EXPECT_TRUE(utf16_less("B", "a"));
  EXPECT_TRUE(utf16_less("\xED\x9F\xBF", "\xF0\x90\x80\x80"));      // U+D7FF before U+10000
  EXPECT_TRUE(utf16_less("\xF4\x8F\xBF\xBF", "\xEE\x80\x80"));      // U+10FFFF before U+E000
  EXPECT_TRUE(utf16_less("\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81"));  // among supplementary characters
  EXPECT_TRUE(utf16_less("\xEF\xBF\xBF", "\xFF"));                  // a stray byte sorts last
  EXPECT_FALSE(utf16_less("\xFF", "\xEF\xBF\xBF"));
}

}  // namespace
}  // namespace velmora::signing
