// The canonical form written straight from text equals the canonical form of
// the strictly read value, and fails the same way.

#include <gtest/gtest.h>

#include <random>

#include "../../velmora-model/tests/catalog_generator.hpp"
#include "../../velmora-model/tests/support/small_runs.hpp"
#include "../src/canonical_events.hpp"
#include "velmora/signing/canonical_json.hpp"
#include "velmora/signing/strict_reader.hpp"

namespace velmora::signing {
namespace {

std::string via_value(const std::string& text) {
  auto value = parse_json_strict_text(text);
  if (!value) return "error: " + value.error().text();
  auto bytes = canonical_bytes_of_value(*value);
  if (!bytes) return "error: " + bytes.error().text();
  return *bytes;
}

std::string via_text(const std::string& text) {
  auto bytes = canonicalize(text);
  if (!bytes) return "error: " + bytes.error().text();
  return *bytes;
}

// A generated catalog of `entries` entries with up to two of its bytes
// replaced, mostly by bytes that mean something in JSON.
std::string mutated_catalog(model::test::CatalogGenerator& gen, std::mt19937& rng, int entries) {
  const std::string alphabet = "{}[]\",:\\ \nu0123456789eE.-ntfx\xC3\xFF";
  std::string doc = gen.catalog(entries);
  for (int k = static_cast<int>(rng() % 3); k > 0 && !doc.empty(); --k) {
    doc[rng() % doc.size()] = alphabet[rng() % alphabet.size()];
  }
  return doc;
}

TEST(CanonicalFromText, MatchesTheValuePath) {
  const std::vector<std::string> cases = {
      R"({"b":[1,2.50,-0,1e21,1e-7,18446744073709551615],"a":{"\u00e9":null,"\ud83d\ude00":true,"\uffff":false}})",
      R"([{"z":{},"y":[]},[],"",{"":[{}]}])",
      R"({"a":1,"a":2})",
      R"({"x":{"a":1,"b":{"a":2,"a":3}}})",
      R"({"a":[1,})",
      "\"\\u0000\\u001f\\\"\\\\/\xC3\xA9\"",
      "{\"\xFF\":1}",
      "  {\"k\":\"v\"}  x",
      "",
  };
  for (const std::string& c : cases) EXPECT_EQ(via_text(c), via_value(c)) << c;

  model::test::CatalogGenerator gen(3);
  std::mt19937 rng(17);
  for (int round = 0; round < 400; ++round) {
    const std::string doc = mutated_catalog(gen, rng, 1 + round % 4);
    ASSERT_EQ(via_text(doc), via_value(doc)) << doc;
  }
}

// Number literals that are already in the canonical form are copied as they
// stand; every other one is written from its double. Both ways agree with
// the canonical form of the value, for literals around every limit of the
// copied forms: 15 and 16 significant digits, five and six zeros after the
// point, trailing zeros, exponents, negative zeros.
TEST(CanonicalFromText, NumberLiteralsAsTheyStandOrRewritten) {
  std::vector<std::string> literals = {"0",
                                       "-0",
                                       "0.0",
                                       "-0.0",
                                       "1",
                                       "-1",
                                       "0.5",
                                       "-0.5",
                                       "1.5",
                                       "1.50",
                                       "10",
                                       "100.25",
                                       "12345.678",
                                       "999999999999999",
                                       "1000000000000000",
                                       "9007199254740991",
                                       "9007199254740993",
                                       "999999999999999.5",
                                       "99999999999999.5",
                                       "0.000001",
                                       "0.0000001",
                                       "0.0000015",
                                       "-0.000001234567890123",
                                       "0.1",
                                       "0.30000000000000004",
                                       "123456789012345",
                                       "1234567890123456",
                                       "0.123456789012345",
                                       "0.1234567890123456",
                                       "1.00000000000001",
                                       "9.99999999999999",
                                       "1e0",
                                       "1E2",
                                       "1e-7",
                                       "1.5e+300",
                                       "5e-324",
                                       "1.7976931348623157e308",
                                       "-1e21",
                                       "100e-2"};
  std::mt19937 rng(5);
  const auto digits = [&](int n, bool lead) {
    std::string d;
    for (int i = 0; i < n; ++i) d += static_cast<char>('0' + (i == 0 && lead ? 1 + rng() % 9 : rng() % 10));
    return d;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string l = rng() % 2 ? "-" : "";
    l += rng() % 3 == 0 ? "0" : digits(1 + static_cast<int>(rng() % 17), true);
    if (rng() % 4 != 0) l += "." + std::string(rng() % 8, '0') + digits(1 + static_cast<int>(rng() % 17), false);
    if (rng() % 8 == 0) l += "e" + std::to_string(static_cast<int>(rng() % 40) - 20);
    literals.push_back(l);
  }
  for (const std::string& l : literals) EXPECT_EQ(via_text(l), via_value(l)) << l;
  std::string all = "[";
  for (const std::string& l : literals) all += l + ",";
  all.back() = ']';
  EXPECT_EQ(via_text(all), via_value(all));
}

// Repeated names are refused by a scan of a few names and by a hash set of
// many, per object, whatever the levels around it hold.
TEST(CanonicalFromText, RepeatedNamesInLargeAndSmallObjects) {
  const auto object = [](int size, const std::string& repeat) {
    std::string o = "{";
    for (int i = 0; i < size; ++i) o += "\"n" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    return o + "\"" + repeat + "\":{\"n1\":[" + "{\"n1\":1}" + "]}}";
  };
  const std::vector<std::string> cases = {
      object(40, "x"),
      object(40, "n39"),
      object(40, "n0"),
      object(15, "n3"),
      object(16, "n15"),
      "[" + object(40, "x") + "," + object(3, "x") + "," + object(3, "n1") + "]",
      "{\"n1\":" + object(20, "n2") + ",\"n2\":" + object(2, "x") + ",\"n1\":0}",
  };
  for (const std::string& c : cases) EXPECT_EQ(via_text(c), via_value(c)) << c;
  EXPECT_EQ(via_text(object(40, "n39")).substr(0, 43), "error: JSON error: duplicate member name 'n");
}

// Repeated names however they are written and wherever they sort (a shared
// first eight bytes, escapes, characters beyond U+FFFF, the empty name), and
// the error a repeated name meets beside another fault in the same object.
TEST(CanonicalFromText, RepeatedNamesWrittenAnyWay) {
  const std::vector<std::string> cases = {
      R"({"abcdefghij":1,"abcdefghik":2,"abcdefghij":3})",
      R"({"abcdefgh":1,"abcdefg":2,"abcdefgh":3})",
      R"({"":1,"a":2,"":3})",
      R"({"a\u0062":1,"ab":2})",
      R"({"ab":1,"a\u0062":2})",
      "{\"\xF0\x9F\x98\x80\":1,\"\\ud83d\\ude00\":2}",
      "{\"x\":{\"\xF0\x9F\x98\x80\":1,\"\xEF\xBF\xBF\":2,\"\xF0\x9F\x98\x80\":3}}",
      "{\"\xF0\x9F\x98\x80\":1,\"\xEF\xBF\xBF\":2,\"\xF0\x9F\x98\x81\":3}",
      R"({"a":1,"a":2,"b":})",
      R"({"a":1,"a":{"b":}})",
      R"({"a":1,"b":[{"c":1,"c":2}],"a":x})",
      R"([{"a":1},{"a":1},{"b":1,"a":1,"b":2}])",
  };
  for (const std::string& c : cases) EXPECT_EQ(via_text(c), via_value(c)) << c;
  EXPECT_EQ(via_text(R"({"a":1,"a":2,"b":})"), "error: JSON error: duplicate member name 'a' at line 1 column 12");
}

// Objects of hundreds of kilobytes, nested in each other and in arrays, out
// of order and in order, beside small ones.
TEST(CanonicalFromText, LargeNestedObjects) {
  model::test::CatalogGenerator gen(5);
  const std::string a = gen.catalog(1300);
  const std::string b = gen.catalog(700);
  const std::string doc = R"({"z":{"y":)" + a + R"(,"b":{"d":[],"c":{}},"a":[)" + b + R"(,{"k":)" + a +
                          R"(,"j":0}]},"\u00e9":"\n",)" + R"("a":[)" + b + R"(]})";
  ASSERT_GT(a.size(), std::size_t{1} << 19);
  const std::string canonical = via_text(doc);
  ASSERT_EQ(canonical, via_value(doc));
  // The canonical text has every object in order already.
  EXPECT_EQ(via_text(canonical), canonical);
  EXPECT_EQ(via_text("[" + canonical + "," + doc + "]"), "[" + canonical + "," + canonical + "]");
}

// Arrays written in runs on helper threads give the bytes and the errors of
// the one-thread path, wherever the guessed run beginnings fall: on elements,
// inside strings and nested arrays that hold the same bytes, nowhere at all.
TEST(CanonicalFromText, ArraysWrittenInRuns) {
  const auto in_runs = [](const std::string& text) {
    auto bytes = detail::canonical_text(text, model::test::small_runs(64));
    if (!bytes) return "error: " + bytes.error().text();
    return *bytes;
  };
  const auto repeat = [](const std::string& element, int n, const std::string& separator = ",") {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i > 0 ? separator : "") + element;
    return out;
  };
  const std::string entry = R"({"id":"x","b":[{"id":1},{"id":2}],"s":",{\"id\":","n":1.50})";
  const std::string entries = repeat(entry, 60);
  const std::string deep = std::string(125, '[') + std::string(125, ']');
  const std::string deeper = std::string(126, '[') + std::string(126, ']');
  std::vector<std::string> cases = {
      "[" + entries + "]",
      R"({"z":[)" + entries + R"(],"a":[)" + entries + "]}",
      "[\n  " + repeat(entry, 60, ",\n  ") + "\n]",
      "[" + repeat(entry, 30, ", ") + "," + repeat(entry, 30, " ,") + "]",
      "[" + repeat(R"({"id":[1,2,{"id":3}]})", 80) + "]",
      "[" + repeat("1.0", 300) + "]",
      "[" + repeat(R"([{"b":1,"a":2}])", 100) + "]",
      "[" + repeat(R"("a,b")", 200) + "]",
      "[[" + entries + "]," + entries + "]",
      R"({"a":[)" + repeat(deep, 10) + "]}",
      // Faults in the first, a middle and the last element, and after the array.
      "[" + entries + R"(,{"id":1,"id":2}])",
      "[" + entries + R"(,{"id":1,"id":2},)" + entries + "]",
      R"([{"id":1,"id":2},)" + entries + "]",
      "[" + entries + R"(,{"id":},)" + entries + "]",
      "[" + entries + ",\"\xFF\"," + entries + "]",
      "[" + entries + "," + entries + ",]",
      "[" + entries + "," + entries,
      "[" + entries + "] x",
      R"({"a":[)" + repeat(deep, 5) + "," + deeper + "," + repeat(deep, 5) + "]}",
  };
  model::test::CatalogGenerator gen(11);
  for (int round = 0; round < 6; ++round) cases.push_back(gen.catalog(40 + round));
  for (const std::string& c : cases) EXPECT_EQ(in_runs(c), via_value(c)) << c;
  EXPECT_EQ(in_runs("[" + entries + R"(,{"id":1,"id":2},)" + entries + "]"),
            "error: JSON error: duplicate member name 'id' at line 1 column 3616");

  std::mt19937 rng(23);
  for (int round = 0; round < 150; ++round) {
    const std::string doc = mutated_catalog(gen, rng, 20 + round % 5);
    ASSERT_EQ(in_runs(doc), via_value(doc)) << doc;
  }
}

}  // namespace
}  // namespace velmora::signing
