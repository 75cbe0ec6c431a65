// The canonical form written straight from text equals the canonical form of
// the strictly read value, and fails the same way.

#include <gtest/gtest.h>

#include <random>

#include "../../velmora-model/tests/catalog_generator.hpp"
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
  const std::string alphabet = "{}[]\",:\\ \nu0123456789eE.-ntfx\xC3\xFF";
  for (int round = 0; round < 400; ++round) {
    std::string doc = gen.catalog(1 + round % 4);
    for (int k = static_cast<int>(rng() % 3); k > 0 && !doc.empty(); --k) {
      doc[rng() % doc.size()] = alphabet[rng() % alphabet.size()];
    }
    ASSERT_EQ(via_text(doc), via_value(doc)) << doc;
  }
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

}  // namespace
}  // namespace velmora::signing
