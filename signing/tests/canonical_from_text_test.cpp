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

}  // namespace
}  // namespace velmora::signing
