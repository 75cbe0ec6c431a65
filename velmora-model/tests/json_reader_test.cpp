// The JSON reader: values, number forms, every message at its position, for
// the slice and for the stream source.

#include "velmora/model/json_reader.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <random>
#include <string>

#include "stream_fakes.hpp"
#include "velmora/model/json_writer.hpp"

namespace velmora::model {
namespace {

using test::ChunkedStream;

// The value as compact JSON, or the error's text.
std::string show(const std::expected<JsonValue, JsonError>& r) {
  // Folds both outcomes into one string: an error becomes "error: " plus its text, which ends in
  // line and column, and a value is rewritten as compact JSON, so a valid result is never empty.
  if (!r) return "error: " + r.error().text();
  return to_json(*r, JsonLayout::Compact);
}

std::string read_slice(std::string_view in, JsonReadOptions opts = {}) { return show(parse_json(in, opts)); }

// The bytes are served by a fake stream in reads of the given sizes; the default gives one byte
// per read, the hardest case for carrying a position across reads.
std::string read_stream(std::string_view in, std::vector<std::size_t> chunks = {1},
                        DuplicateNames dup = DuplicateNames::LastWins) {
  ChunkedStream s(std::string(in), std::move(chunks));
  return show(parse_json(s, dup));
}

// An empty `stream` can stand for "same as slice" because show never returns an empty string.
struct Case {
  std::string input;
  std::string slice;        // expected through the slice source
  std::string stream = {};  // expected through the stream source; empty: same as slice
};

// Makes gtest name a failing case by its escaped input instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << "input: " << testing::PrintToString(c.input); }

class ReaderTable : public testing::TestWithParam<Case> {};

TEST_P(ReaderTable, SliceAndStream) {
  const Case& c = GetParam();
  EXPECT_EQ(read_slice(c.input), c.slice);
  const std::string& stream = c.stream.empty() ? c.slice : c.stream;
  EXPECT_EQ(read_stream(c.input, {1}), stream) << "one byte per read";
  EXPECT_EQ(read_stream(c.input, {3, 1, 7}), stream) << "uneven chunks";
  EXPECT_EQ(read_stream(c.input, {1 << 20}), stream) << "one chunk";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Messages, ReaderTable, testing::Values(
    Case{"", "error: EOF while parsing a value at line 1 column 0"},
    Case{"  \n ", "error: EOF while parsing a value at line 2 column 1"},
    Case{"[1,2", "error: EOF while parsing a list at line 1 column 4"},
    Case{"[1,2 ", "error: EOF while parsing a list at line 1 column 5"},
    Case{"{", "error: EOF while parsing an object at line 1 column 1"},
    Case{"{\"a\"", "error: EOF while parsing an object at line 1 column 4"},
    Case{"{\"a\":1", "error: EOF while parsing an object at line 1 column 6"},
    Case{"\"abc", "error: EOF while parsing a string at line 1 column 4"},
    Case{"\"ab\\", "error: EOF while parsing a string at line 1 column 4"},
    Case{"\"\\u12", "error: EOF while parsing a string at line 1 column 5"},
    Case{"{\"a\":", "error: EOF while parsing a value at line 1 column 5"},
    Case{"[1,", "error: EOF while parsing a value at line 1 column 3"},
    Case{"{\"a\":1,", "error: EOF while parsing a value at line 1 column 7"},
    Case{"{\"a\" 1}", "error: expected `:` at line 1 column 6"},
    Case{"[1 2]", "error: expected `,` or `]` at line 1 column 4"},
    Case{"{\"a\":1 \"b\":2}", "error: expected `,` or `}` at line 1 column 8"},
    Case{"nul", "error: EOF while parsing a value at line 1 column 3"},
    Case{"nulx", "error: expected ident at line 1 column 4"},
    Case{"[tru ]", "error: expected ident at line 1 column 5"},
    Case{"fals", "error: EOF while parsing a value at line 1 column 4"},
    Case{"x", "error: expected value at line 1 column 1"},
    Case{"[1,\n  x]", "error: expected value at line 2 column 3"},
    Case{"[,1]", "error: expected value at line 1 column 2"},
    Case{"\"\\x\"", "error: invalid escape at line 1 column 3"},
    Case{"\"\\u12G4\"", "error: invalid escape at line 1 column 6"},
    Case{"01", "error: invalid number at line 1 column 2"},
    Case{"-", "error: EOF while parsing a value at line 1 column 1"},
    Case{"-x", "error: invalid number at line 1 column 2"},
    Case{"1.", "error: EOF while parsing a value at line 1 column 2"},
    Case{"1.x", "error: invalid number at line 1 column 3"},
    Case{"1e", "error: EOF while parsing a value at line 1 column 2"},
    Case{"1ex", "error: invalid number at line 1 column 3"},
    Case{"1e+", "error: EOF while parsing a value at line 1 column 3"},
    Case{"+1", "error: expected value at line 1 column 1"},
    Case{".5", "error: expected value at line 1 column 1"},
    Case{"1e400", "error: number out of range at line 1 column 5"},
    Case{"[1e400]", "error: number out of range at line 1 column 6",
                    "error: number out of range at line 1 column 7"},
    Case{"[1e400\n]", "error: number out of range at line 1 column 6",
                      "error: number out of range at line 2 column 0"},
    // An exponent past 32 bits fails where any other overflow does: at the
    // number's last byte (one further on in the stream).
    Case{"[-1e99999999999,0]", "error: number out of range at line 1 column 15",
                               "error: number out of range at line 1 column 16"},
    Case{"1e99999999999999", "error: number out of range at line 1 column 16"},
    Case{"[1e99999999999999]", "error: number out of range at line 1 column 17",
                               "error: number out of range at line 1 column 18"},
    Case{"[1e-99999999999999,-0e99999999999999]", "[0.0,-0.0]"},
    Case{"\"a\x01\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    Case{"\"a\nb\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    Case{std::string("[\"\0\"]", 5), "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    Case{"{1:2}", "error: key must be a string at line 1 column 2"},
    Case{"{\"a\":1,2:3}", "error: key must be a string at line 1 column 8"},
    Case{"{\"a\":1,}", "error: trailing comma at line 1 column 8"},
    Case{"[1,\n]", "error: trailing comma at line 2 column 1"},
    Case{"{} x", "error: trailing characters at line 1 column 4"},
    Case{"{}{}", "error: trailing characters at line 1 column 3"},
    Case{"\"\\uDC00\"", "error: lone leading surrogate in hex escape at line 1 column 7"},
    Case{"\"\\uD800\\u0041\"", "error: lone leading surrogate in hex escape at line 1 column 13"},
    Case{"\"\\uD800x\"", "error: unexpected end of hex escape at line 1 column 8"},
    Case{"\"\\uD800\"", "error: unexpected end of hex escape at line 1 column 8"},
    Case{"\"\\uD800\\n\"", "error: unexpected end of hex escape at line 1 column 9"},
    Case{"\xEF\xBB\xBF{}", "error: expected value at line 1 column 1"},
    Case{"\f{}", "error: expected value at line 1 column 1"},
    Case{std::string("\0", 1), "error: expected value at line 1 column 1"},
    Case{"\xC2\xA0{}", "error: expected value at line 1 column 1"}));

// Members come out sorted, a repeated name keeps its last value by default, and integers keep an
// integer kind up to 18446744073709551615 (2^64-1) and down to -9223372036854775808 (-2^63). One
// step past either end the value becomes a double, and doubles are always written with a fraction
// or an exponent, so -0 becomes -0.0 and 1e-400 underflows to 0.0 with its sign kept.
INSTANTIATE_TEST_SUITE_P(Values, ReaderTable, testing::Values(
    Case{" \t\r\n{\"b\":1,\"a\":[true,false,null]} \n", R"({"a":[true,false,null],"b":1})"},
    Case{R"({"a":1,"a":2})", R"({"a":2})"},
    Case{R"({"":{"":[]}})", R"({"":{"":[]}})"},
    Case{R"("\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")", "\"\\\"\\\\/\\b\\f\\n\\r\\t\xC3\xA9\xF0\x9F\x98\x80\""},
    Case{"\"\x7f\"", "\"\x7f\""},
    Case{"18446744073709551615", "18446744073709551615"},
    Case{"18446744073709551616", "1.8446744073709552e+19"},
    Case{"-9223372036854775808", "-9223372036854775808"},
    Case{"-9223372036854775809", "-9.223372036854776e+18"},
    Case{"-0", "-0.0"},
    Case{"0", "0"},
    Case{"-0.0e0", "-0.0"},
    Case{"1.0", "1.0"},
    Case{"2e3", "2000.0"},
    Case{"1E2", "100.0"},
    Case{"1e-400", "0.0"},
    Case{"-1e-400", "-0.0"},
    Case{"0e99999999999", "0.0"},
    Case{"1e-99999999999", "0.0"},
    Case{"123456789012345678901234567890", "1.2345678901234568e+29"},
    Case{"1.7976931348623157e308", "1.7976931348623157e+308"},
    Case{"5e-324", "5e-324"},
    Case{"0.1", "0.1"}));
// clang-format on

// Invalid UTF-8 in strings: the column is that of the first invalid byte when
// the string has no escapes.
TEST(JsonReader, InvalidUtf8IsRefusedAtTheFirstInvalidByte) {
  // Each sequence is malformed UTF-8: overlong forms, encoded surrogates, values past U+10FFFF, a
  // stray lead or continuation byte, or a sequence cut short.
  const std::vector<std::string> bad = {
      "\xC0\x80",          // overlong NUL
      "\xC1\xBF",          // overlong
      "\xE0\x80\x80",      // overlong three-byte
      "\xF0\x80\x80\x80",  // overlong four-byte
      "\xED\xA0\x80",      // surrogate U+D800
      "\xED\xBF\xBF",      // surrogate U+DFFF
      "\xF4\x90\x80\x80",  // U+110000
      "\xF5\x80\x80\x80",  // beyond U+10FFFF
      "\xFF",
      "\x80",          // lone continuation
      "\xE2\x82",      // truncated
      "\xF0\x9F\x98",  // truncated four-byte
  };
  for (const std::string& b : bad) {
    // `["ab` takes four bytes, so in every case the bad sequence starts at column 5, which is
    // where the error is expected; the name form `{"ab` is also four bytes long.
    const std::string value = "[\"ab" + b + "cd\"]";
    const std::string expect = "error: invalid unicode code point at line 1 column 5";
    EXPECT_EQ(read_slice(value), expect) << testing::PrintToString(b);
    EXPECT_EQ(read_stream(value), expect) << testing::PrintToString(b);
    const std::string name = "{\"ab" + b + "\":1}";
    EXPECT_EQ(read_slice(name), expect) << testing::PrintToString(b);
    EXPECT_EQ(read_stream(name), expect) << testing::PrintToString(b);
    // Text known to be UTF-8 is not checked again.
    EXPECT_TRUE(parse_json(value, {Utf8::Trusted, DuplicateNames::LastWins}).has_value());
  }
  // With escapes before it, the column moves back by the decoded bytes from
  // the invalid byte to the end of the string.
  EXPECT_EQ(read_slice("\"\\n\\n\xFFxy\""), "error: invalid unicode code point at line 1 column 6");
  EXPECT_EQ(read_slice("\n\"\\u00e9\\u00e9\xFF\""), "error: invalid unicode code point at line 2 column 14");
  // Valid multi-byte text passes.
  EXPECT_EQ(read_slice("\"\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9\xEF\xBF\xBF\xF4\x8F\xBF\xBF\""),
            "\"\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"");
}

// The lambda dereferences the result without a check, so every input here must parse.
TEST(JsonReader, NumberForms) {
  auto kind = [](std::string_view in) { return parse_json(in)->kind(); };
  EXPECT_EQ(kind("10"), JsonValue::Kind::Unsigned);
  EXPECT_EQ(kind("-5"), JsonValue::Kind::Signed);
  EXPECT_EQ(kind("1.0"), JsonValue::Kind::Double);
  // "-0" is read as a double, not as a signed zero, because an integer kind would lose the sign
  // checked on the next line.
  EXPECT_EQ(kind("-0"), JsonValue::Kind::Double);
  EXPECT_TRUE(std::signbit(parse_json("-0")->as_double()));
  EXPECT_EQ(kind("18446744073709551615"), JsonValue::Kind::Unsigned);
  EXPECT_EQ(kind("18446744073709551616"), JsonValue::Kind::Double);
  // -2^63 still fits a signed 64-bit value, so it stays exact.
  EXPECT_EQ(parse_json("-9223372036854775808")->as_signed(), INT64_MIN);
  EXPECT_EQ(kind("-9223372036854775809"), JsonValue::Kind::Double);
  EXPECT_TRUE(std::signbit(parse_json("-1e-400")->as_double()));
}

TEST(JsonReader, NestingLimitCountsEveryOpenBracket) {
  auto nest = [](int n, char open, char close) { return std::string(n, open) + std::string(n, close); };
  for (auto [open, close] : {std::pair{'[', ']'}}) {
    // 127 levels read; the 128th open bracket is refused at its own column, 128.
    EXPECT_EQ(read_slice(nest(127, open, close)), nest(127, open, close));
    EXPECT_EQ(read_slice(nest(128, open, close)), "error: recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(read_stream(nest(128, open, close)), "error: recursion limit exceeded at line 1 column 128");
  }
  std::string objects;
  // Objects count toward the same limit as arrays: 127 nested objects read.
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1" + std::string(127, '}');
  EXPECT_TRUE(parse_json(objects).has_value());
  // One object, 126 arrays and an inner object make 128 levels; `{"x":` is five bytes and is
  // followed by 126 brackets, so the inner `{` is byte 132.
  std::string mixed = "{\"x\":" + std::string(126, '[') + "{}" + std::string(126, ']') + "}";
  EXPECT_EQ(read_slice(mixed), "error: recursion limit exceeded at line 1 column 132");
  // Depth is given back when a level closes: many siblings at depth 127 read.
  std::string siblings = std::string(126, '[') + "[],[],[]" + std::string(126, ']');
  EXPECT_TRUE(parse_json(siblings).has_value());
  // Very deep input fails without exhausting the stack.
  EXPECT_EQ(read_slice(std::string(1'000'000, '[')), "error: recursion limit exceeded at line 1 column 128");
  // The second `{` stands where a member name must be, so the name error at column 2 comes long
  // before the nesting limit.
  EXPECT_EQ(read_stream(std::string(1'000'000, '{'), {4096}), "error: key must be a string at line 1 column 2");
}

TEST(JsonReader, StrictReaderRefusesRepeatedNames) {
  const JsonReadOptions strict{Utf8::Validate, DuplicateNames::Refuse};
  // The slice reports a repeated name at the byte after its member's value (the closing brace
  // here, the comma at column 12 two lines down), while the stream reports one byte further on, at
  // 13.
  EXPECT_EQ(read_slice(R"({"a":1,"a":2})", strict), "error: duplicate member name 'a' at line 1 column 13");
  EXPECT_EQ(read_slice(R"({"a":1,"\u0061":2})", strict), "error: duplicate member name 'a' at line 1 column 18");
  EXPECT_EQ(read_slice(R"({"a":1,"a":2,"b":3})", strict), "error: duplicate member name 'a' at line 1 column 12");
  EXPECT_EQ(read_stream(R"({"a":1,"a":2,"b":3})", {1}, DuplicateNames::Refuse),
            "error: duplicate member name 'a' at line 1 column 13");
  // Names only have to be distinct within one object; the same name in separate objects is
  // accepted.
  EXPECT_EQ(read_slice(R"({"a":{"a":1},"b":{"a":2}})", strict), R"({"a":{"a":1},"b":{"a":2}})");
  // Many members: the repeated name is still found.
  std::string many = "{";
  for (int i = 0; i < 100; ++i) many += "\"k" + std::to_string(i) + "\":0,";
  EXPECT_TRUE(parse_json(many + "\"z\":0}", strict).has_value());
  // Only the message's first 36 bytes are compared, so the column is left out of the check.
  EXPECT_EQ(read_slice(many + "\"k7\":0}", strict).substr(0, 36), "error: duplicate member name 'k7' at");
}

TEST(JsonReader, StreamRetriesInterruptedReads) {
  ChunkedStream s(R"({"a": [1, "x"]})", {1});
  // With every read interrupted, the whole document is still read, so the reader does not report
  // interruptions as errors.
  s.interrupt_every_read = true;
  EXPECT_EQ(show(parse_json(s)), R"({"a":[1,"x"]})");
}

TEST(JsonReader, StreamReadFailureHasNoPosition) {
  // A failing read gives the stream's own message with no line or column, whether it happens at
  // the start, inside a member name or inside a value.
  for (std::size_t fail_at : {0u, 3u, 8u}) {
    ChunkedStream s(R"({"a": 1})", {1});
    s.fail_after = fail_at;
    EXPECT_EQ(show(parse_json(s)), "error: " + test::kFailText) << fail_at;
  }
  // Also when the failure comes after the closing brace.
  ChunkedStream s(R"({"a": 1} )", {1});
  // After the closing brace the reader keeps reading to look for trailing characters, so a failure
  // on that read is reported too.
  s.fail_after = 9;
  EXPECT_EQ(show(parse_json(s)), "error: " + test::kFailText);
}

TEST(JsonReader, StreamPositionsCountAcrossChunks) {
  std::string doc = "[\n";
  for (int i = 0; i < 5000; ++i) doc += "  \"line " + std::to_string(i) + "\",\n";
  doc += "  tru]\n";
  const std::string expect = "error: expected ident at line 5002 column 6";
  EXPECT_EQ(read_slice(doc), expect);
  for (std::size_t chunk : {1u, 7u, 4096u, 65536u}) EXPECT_EQ(read_stream(doc, {chunk}), expect) << chunk;
}

// Random documents and random damage: every chunking of the stream gives the
// result of the one-byte stream.
TEST(JsonReader, ChunkedStreamMatchesOneByteStream) {
  // A fixed seed makes the damaged documents the same on every run.
  std::mt19937 rng(7);
  const std::vector<std::string> seeds = {
      R"({"a": [1, -2, 3.5e10, "x\ny", {"b": null}], "c": true, "d": "\u00e9\ud83d\ude00"})",
      R"([{"k": 18446744073709551616}, [], {}, "", -0, 1e-7])",
  };
  // The alphabet mixes structural bytes, escape and number characters, letters of true, false and
  // null, and bytes that break or start UTF-8 sequences.
  const std::string alphabet = "{}[]\",:\\ \nu0123456789eE.-+tfnalsrx\x80\xC3\xA9\xFF";
  for (int round = 0; round < 3000; ++round) {
    std::string doc = seeds[round % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < edits && !doc.empty(); ++k) {
      std::size_t at = rng() % doc.size();
      switch (rng() % 3) {
        case 0:
          doc.erase(at, 1);
          break;
        case 1:
          // The cast gives the iterator offset a signed type, as iterator arithmetic expects.
          doc.insert(doc.begin() + static_cast<long>(at), alphabet[rng() % alphabet.size()]);
          break;
        default:
          doc[at] = alphabet[rng() % alphabet.size()];
          break;
      }
    }
    // The one-byte stream is the reference; the other readings must match it exactly, error text
    // and position included.
    const std::string one = read_stream(doc, {1});
    EXPECT_EQ(read_stream(doc, {1 + rng() % 5, 1 + rng() % 9}), one) << testing::PrintToString(doc);
    EXPECT_EQ(read_stream(doc, {1 << 16}), one) << testing::PrintToString(doc);
  }
}

}  // namespace
}  // namespace velmora::model
