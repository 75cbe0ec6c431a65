// The memory a parsed catalog holds, as a figure of its content: what each
// kind of member adds, and the same figure whichever reader read it.

#include "velmora/model/held_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/model/catalog_reader.hpp"

namespace velmora::model {
namespace {

std::string with_entry(const std::string& members) {
  return R"({"specVersion": "1.0", "entries": [{"identifier": "urn:x", "type": "text/plain")" + members + "}]}";
}

std::string zeros(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += i ? ",0" : "0";
  return text + "]";
}

std::size_t held_by(const std::string& text) {
  auto catalog = parse_catalog_str(text);
  EXPECT_TRUE(catalog) << text;
  return catalog ? held_bytes(*catalog) : 0;
}

// Each case adds one member to a plain entry; it must add at least what its
// values take in memory.
TEST(HeldBytes, CountsWhatEachMemberHolds) {
  const std::size_t plain = held_by(with_entry(""));
  EXPECT_GE(plain, sizeof(Velmora) + sizeof(CatalogEntry));
  const std::string long_text(1000, 'd');
  struct Case {
    std::string name;
    std::string members;
    std::size_t at_least;
  };
  const std::vector<Case> cases = {
      {"an array of 10,000 zeros as data", R"(, "data": )" + zeros(10'000), 16 * 10'000},
      {"a long description", R"(, "description": ")" + long_text + "\"", 1000},
      {"a long unknown member", R"(, "x-note": ")" + long_text + "\"", 1000},
      {"tags", R"(, "tags": [")" + long_text + R"(", ")" + long_text + "\"]", 2000},
      {"a trust manifest, also kept whole", R"(, "trustManifests": [{"contributor": ")" + long_text + "\"}]", 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(held_by(with_entry(c.members)), plain + c.at_least);
  }
}

TEST(HeldBytes, IsTheSameWhicheverReaderReadTheDocument) {
  std::string entries;
  for (int i = 0; i < 3000; ++i) {
    entries += (i ? "," : "") + std::string(R"({"identifier": "urn:velmora:example.com:)") + std::to_string(i) +
               R"(", "type": "text/plain", "description": "an entry of a catalog long enough to be read in runs"})";
  }
  const std::string text = R"({"specVersion": "1.0", "entries": [)" + entries + "]}";
  const std::size_t expected = held_by(text);
  auto bytes = parse_catalog_bytes(text);
  auto slice = load_catalog_from_slice(text);
  ASSERT_TRUE(bytes && slice);
  EXPECT_EQ(held_bytes(*bytes), expected);
  EXPECT_EQ(held_bytes(*slice), expected);
}

}  // namespace
}  // namespace velmora::model
