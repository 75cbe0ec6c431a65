// The JSON writer: both layouts, escapes, number forms, failing sinks.

#include "velmora/model/json_writer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "velmora/model/json_reader.hpp"

namespace velmora::model {
namespace {

// Whole numbers keep ".0" so they read back as doubles; plain decimals run from 0.00001 to 1e15,
// and beyond either end an exponent is written, with + when positive.
TEST(JsonWriter, DoubleForms) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {12.5, "12.5"},
      {-3.25, "-3.25"},
      {0.1, "0.1"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {123456789012345678.0, "1.2345678901234568e+17"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {-1e100, "-1e+100"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(format_double(d), text) << text;
}

TEST(JsonWriter, DoublesReadBackExactly) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 100000; ++i) {
    double d;
    // Random bit patterns cover every exponent, subnormals included; infinities and NaN are
    // skipped as JSON has no form for them.
    std::uint64_t bits = rng();
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    const std::string text = format_double(d);
    // The '.' or 'e' makes the reader return a double rather than an integer.
    ASSERT_TRUE(text.find_first_of(".e") != std::string::npos) << text;
    auto back = parse_json(text);
    ASSERT_TRUE(back.has_value()) << text;
    ASSERT_TRUE(back->is_double()) << text;
    const double got = back->as_double();
    // Bits are compared, so -0.0 read back as 0.0 would fail.
    ASSERT_EQ(std::memcmp(&d, &got, sizeof d), 0) << text;
  }
}

// Members out of order, numbers in integer, exponent and negative-zero forms, and a range of
// string escapes.
const char* kSample =
    R"({"b":[1,-3,1e2,-0,1e16,0.000001,0.00001],"a":{"y":{},"x":[]},"Z":"q\"\\/\n\t\u001f\u00e9\u007f","n":null,"t":true})";

TEST(JsonWriter, IndentedLayout) {
  // Members sorted by name, two spaces per level, ': ' after names; 1e2 and -0 come back as 100.0
  // and -0.0. The raw string is split so the 0x7f byte can be written as an escape.
  const std::string expected = R"({
  "Z": "q\"\\/\n\t\u001fé)"
                               "\x7f"
                               R"(",
  "a": {
    "x": [],
    "y": {}
  },
  "b": [
    1,
    -3,
    100.0,
    -0.0,
    1e+16,
    1e-6,
    0.00001
  ],
  "n": null,
  "t": true
})";
  EXPECT_EQ(to_json(*parse_json(kSample), JsonLayout::Indented), expected);
}

TEST(JsonWriter, CompactLayout) {
  EXPECT_EQ(to_json(*parse_json(kSample), JsonLayout::Compact),
            "{\"Z\":\"q\\\"\\\\/\\n\\t\\u001f\xC3\xA9\x7f\",\"a\":{\"x\":[],\"y\":{}},"
            "\"b\":[1,-3,100.0,-0.0,1e+16,1e-6,0.00001],\"n\":null,\"t\":true}");
  EXPECT_EQ(to_json(JsonValue(JsonArray{}), JsonLayout::Compact), "[]");
  EXPECT_EQ(to_json(JsonValue(JsonObject{}), JsonLayout::Indented), "{}");
}

TEST(JsonWriter, EveryControlCharacterIsEscaped) {
  std::string all;
  for (int c = 0; c < 0x20; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(to_json(JsonValue(all), JsonLayout::Compact),
            "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
            "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d"
            "\\u001e\\u001f\"");
}

// The compact form is the indented form without whitespace outside strings.
TEST(JsonWriter, CompactEqualsIndentedWithoutWhitespace) {
  // Drops spaces and newlines outside strings; inside one, the character after a backslash is
  // copied unchecked, so an escaped quote does not end the string.
  auto strip = [](const std::string& s) {
    std::string out;
    bool in_string = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (in_string) {
        out.push_back(c);
        if (c == '\\')
          out.push_back(s[++i]);
        else if (c == '"')
          in_string = false;
      } else if (c == '"') {
        in_string = true;
        out.push_back(c);
      } else if (c != ' ' && c != '\n') {
        out.push_back(c);
      }
    }
    return out;
  };
  JsonValue v = *parse_json(kSample);
  EXPECT_EQ(strip(to_json(v, JsonLayout::Indented)), to_json(v, JsonLayout::Compact));
}

// Accepts accept_ bytes in total; a write passing that limit stores only the part that fits and
// fails with ENOSPC, and calls counts every write_all.
class FailingSink final : public platform::OutputSink {
 public:
  explicit FailingSink(std::size_t accept) : accept_(accept) {}
  std::expected<void, platform::IoError> write_all(std::string_view bytes) override {
    ++calls;
    if (written.size() + bytes.size() > accept_) {
      written.append(bytes.substr(0, accept_ - written.size()));
      return std::unexpected(platform::IoError{ENOSPC, "No space left on device"});
    }
    written.append(bytes);
    return {};
  }
  std::string written;
  int calls = 0;

 private:
  std::size_t accept_;
};

TEST(JsonWriter, SinkReportsTheFirstFailureAndStops) {
  JsonArray big(100000, JsonValue("a fairly long string value"));
  JsonValue v(std::move(big));
  {
    FailingSink sink(0);
    JsonOutput out(sink);
    // Nothing is accepted, so the first write fails; one call in all shows nothing more is passed
    // on afterwards.
    JsonWriter(out, JsonLayout::Indented).value(v);
    auto r = out.finish();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "No space left on device");
    EXPECT_EQ(sink.written, "");
    EXPECT_EQ(sink.calls, 1);
  }
  {
    FailingSink sink(100000);
    JsonOutput out(sink);
    JsonWriter(out, JsonLayout::Indented).value(v);
    EXPECT_FALSE(out.finish().has_value());
    // The first call fits and the second overruns, leaving exactly the first 100000 bytes of the
    // full text; to_json without a layout gives the Indented text here.
    EXPECT_EQ(sink.written, to_json(v).substr(0, 100000));
    EXPECT_EQ(sink.calls, 2);
  }
  {
    std::string whole;
    platform::StringSink sink(whole);
    JsonOutput out(sink);
    JsonWriter(out, JsonLayout::Indented).value(v);
    EXPECT_TRUE(out.finish().has_value());
    EXPECT_EQ(whole, to_json(v));
  }
}

// Byte strings are written as arrays of numbers, at any depth and length,
// exactly as the same numbers written one by one. At the deepest depth an
// element's indentation alone is more than the output's room.
TEST(JsonWriter, ByteArraysMatchArraysOfNumbers) {
  std::vector<std::uint8_t> bytes(200'000);
  std::mt19937 random(7);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  // Indentation is two spaces per level, so kDeepest levels need at least kMaxRoom + 1 spaces: for
  // kMaxRoom = 2k or 2k + 1 that is 2k + 2.
  constexpr int kDeepest = JsonOutput::kMaxRoom / 2 + 1;
  for (const JsonLayout layout : {JsonLayout::Compact, JsonLayout::Indented}) {
    for (const int depth : {0, 1, 3, 9, kDeepest}) {
      // Empty, one element, one separator between two, and 200000 bytes.
      for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, bytes.size()}) {
        if (depth == kDeepest && size > 2) continue;
        const std::span<const std::uint8_t> part(bytes.data(), size);
        // Nests inner in depth arrays, each opened with element() so what follows is an element of
        // it.
        auto write = [&](auto&& inner) {
          std::string out;
          JsonOutput o(out);
          JsonWriter w(o, layout);
          for (int i = 0; i < depth; ++i) {
            w.begin_array();
            w.element();
          }
          inner(w);
          for (int i = 0; i < depth; ++i) w.end_array();
          return out;
        };
        const std::string fast = write([&](JsonWriter& w) { w.byte_array(part); });
        const std::string plain = write([&](JsonWriter& w) {
          w.begin_array();
          for (const std::uint8_t b : part) {
            w.element();
            w.number(std::uint64_t{b});
          }
          w.end_array();
        });
        EXPECT_EQ(fast, plain) << "depth " << depth << ", " << size << " bytes";
      }
    }
  }
  // Through a sink, large pieces pass straight on after what was gathered.
  auto write_into = [&](JsonOutput& o) {
    JsonWriter w(o, JsonLayout::Indented);
    w.begin_array();
    w.element();
    w.string("before");
    w.element();
    w.byte_array(bytes);
    w.end_array();
    return o.finish();
  };
  std::string through;
  platform::StringSink sink(through);
  JsonOutput to_sink(sink);
  ASSERT_TRUE(write_into(to_sink));
  std::string direct;
  JsonOutput to_buffer(direct);
  ASSERT_TRUE(write_into(to_buffer));
  // Equal text through the sink and straight into a string shows the large piece lands after the
  // gathered text, not before it.
  EXPECT_EQ(through, direct);
}

TEST(JsonValue, EqualityFollowsNumberForms) {
  // Kinds count: Unsigned 1 differs from Double 1.0 and from signed_integer(1), while 0.0 equals
  // -0.0, unlike the bitwise check above.
  EXPECT_NE(JsonValue(1), JsonValue(1.0));
  EXPECT_EQ(JsonValue(0.0), JsonValue(-0.0));
  EXPECT_NE(JsonValue(1), JsonValue::signed_integer(1));
  EXPECT_EQ(*parse_json(R"({"b":1,"a":[null,"x"]})"), *parse_json(R"({"a":[null,"x"],"b":1})"));
  EXPECT_NE(*parse_json(R"({"a":1})"), *parse_json(R"({"a":1,"b":2})"));
  EXPECT_NE(*parse_json(R"(["a"])"), *parse_json(R"(["a","a"])"));
}

TEST(JsonObject, OrdersByNameBytes) {
  JsonObject o;
  // "a" is given twice and replaced, so six names remain.
  for (const char* name : {"b", "a", "Zeta", "ab", "", "\xC3\xA9", "a"}) o.insert_or_assign(name, JsonValue(name));
  std::vector<std::string> names;
  for (const JsonMember& m : o) names.push_back(m.name.str());
  // Bytes compare as unsigned: the empty name first, upper case before lower, a prefix before its
  // extensions, the name starting 0xC3 after every ASCII one.
  EXPECT_EQ(names, (std::vector<std::string>{"", "Zeta", "a", "ab", "b", "\xC3\xA9"}));
  EXPECT_EQ(*o.find("a"), JsonValue("a"));
  EXPECT_EQ(o.find("zz"), nullptr);
  EXPECT_TRUE(o.erase("ab"));
  EXPECT_FALSE(o.erase("ab"));
  EXPECT_EQ(o.size(), 5u);
  // Read in document order: the last of a repeated name wins, wherever it stands.
  std::vector<JsonMember> doc;
  // Forty members over the seven names "0" to "6".
  for (int i = 0; i < 40; ++i) doc.push_back({std::to_string(i % 7), JsonValue(i)});
  JsonObject big = JsonObject::from_document_order(std::move(doc));
  EXPECT_EQ(big.size(), 7u);
  // The last i below 40 with i % 7 == 0 is 35; with i % 7 == 4 it is 39.
  EXPECT_EQ(*big.find("0"), JsonValue(35));
  EXPECT_EQ(*big.find("4"), JsonValue(39));
}

}  // namespace
}  // namespace velmora::model
