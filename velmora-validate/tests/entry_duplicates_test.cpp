// The duplicate pass over a catalog's entries does a few steps per entry,
// also where the document's texts all share one value of the standard
// library's unseeded hash. (Its issues are those of catalog_rules_test.)

#include "entry_duplicates.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "../../platform/tests/support/colliding_names.hpp"

namespace velmora::validate {
namespace {

model::CatalogEntry entry(std::string_view identifier, std::string_view version) {
  model::CatalogEntry e;
  e.identifier = identifier;
  if (!version.empty()) e.version = version;
  return e;
}

TEST(EntryDuplicates, TextsOfOneUnseededHashCostAFewStepsPerEntry) {
  constexpr std::size_t kEntries = 4096;
  const auto names = ::velmora::testing::colliding_names(kEntries);
  const std::size_t hash = std::hash<std::string_view>()(names.front());
  for (const std::string& name : names) {
    ASSERT_EQ(std::hash<std::string_view>()(name), hash) << "the names no longer collide under the unseeded hash";
  }
  const struct {
    std::string name;
    std::function<model::CatalogEntry(const std::string&)> make;
  } cases[] = {
      {"identifiers without versions", [](const std::string& name) { return entry(name, ""); }},
      {"identifiers with one version", [](const std::string& name) { return entry(name, "1"); }},
      {"one identifier with versions", [](const std::string& name) { return entry("urn:a", name); }},
  };
  for (const auto& c : cases) {
    std::vector<model::CatalogEntry> entries;
    for (const std::string& name : names) entries.push_back(c.make(name));
    ValidationContext context;
    context.path = "catalog";
    const std::size_t steps = check_duplicates(context, entries);
    EXPECT_TRUE(context.errors.empty()) << c.name;
    // Spread keys take about one and a half steps per entry and table; the
    // unseeded hash makes them half the number of entries each.
    EXPECT_LE(steps, 8 * kEntries) << c.name;
  }
}

}  // namespace
}  // namespace velmora::validate
