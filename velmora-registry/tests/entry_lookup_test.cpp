// Finding entries of registered catalogs: the first in walk order, the
// registrations themselves, an identifier prefix that leaves catalogs and
// registrations out, and the selection inside a catalog entry by media type.

#include "velmora/registry/entry_lookup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "scratch_folder.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;

class EntryLookup : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    root = fs::canonical(scratch());
    fs::create_directories(root / "cache" / "objects");
    LocalRegistry registry = new_registry();
    // Two catalogs as catalog add registers them, and one as oci add does.
    add(registry, "local", "tools", R"({"specVersion": "1.0", "entries": [
      {"identifier": "urn:x:a", "type": "text/plain", "description": "tools"},
      {"identifier": "urn:x:sub", "type": "application/velmora+json", "data": {"specVersion": "1.0", "entries": [
        {"identifier": "urn:x:one", "type": "text/plain"},
        {"identifier": "urn:x:two", "type": "application/json"},
        {"identifier": "urn:x:three", "type": "application/json"}]}}]})");
    // The oci-kind catalog reuses the identifier urn:x:a, with its own description, to show which
    // catalog wins.
    add(registry, "oci", "layout", R"({"specVersion": "1.0", "entries": [
      {"identifier": "urn:x:a", "type": "text/plain", "description": "layout"}]})");
    add(registry, "local", "more", R"({"specVersion": "1.0", "entries": [
      {"identifier": "urn:x:b", "type": "text/plain"}]})");
    ASSERT_TRUE(save_registry(cache(), registry));
  }

  // Each registration records "src:<name>" as its source, the content hash and an entry count of
  // 0.
  void add(LocalRegistry& registry, std::string_view kind, std::string_view name, std::string_view catalog) const {
    const std::string hash = content_hash(catalog).value();
    std::ofstream(cache() / "objects" / (hash + ".json"), std::ios::binary) << catalog;
    registry.entries.push_back(new_registry_entry(kind, name, "file:///" + hash,
                                                  set_registry_bookkeeping(fmt::format("src:{}", name), hash, 0))
                                   .value());
  }
  fs::path cache() const { return root / "cache"; }

  fs::path root;
};

// Maps the three outcomes to text: the error, "nothing" for no match, or the entry's description,
// with "-" when it has none.
std::string description_of(const LookupResult& found) {
  if (!found) return "error: " + found.error().text();
  if (!*found) return "nothing";
  return std::string((*found)->entry().description.value_or("-").view());
}

TEST_F(EntryLookup, TheFirstEntryInWalkOrderAndTheRegistrationsThemselves) {
  // "tools" is registered before "layout", so its urn:x:a is found first.
  EXPECT_EQ(description_of(resolve_registry_for_lookup("urn:x:a", cache(), std::nullopt)), "tools");
  // Identifiers are matched case-sensitively.
  EXPECT_EQ(description_of(resolve_registry_for_lookup("URN:X:A", cache(), std::nullopt)), "nothing");
  const auto registration =
      resolve_registry_for_lookup(local_catalog_urn("local", "tools").value(), cache(), std::nullopt);
  ASSERT_TRUE(registration && *registration);
  // A registration URN resolves to the registration entry itself, whose source is "registry".
  EXPECT_EQ((*registration)->source(), "registry");

  // The oci forms see the catalogs of oci add alone, and never a registration.
  const std::string oci = "urn:velmora:oci:";
  // The oci prefix limits the search to catalogs of the oci kind, so the urn:x:a found is the one
  // from "layout".
  EXPECT_EQ(description_of(resolve_registry_for_lookup("urn:x:a", cache(), oci)), "layout");
  // urn:x:b exists only in the local catalog "more".
  EXPECT_EQ(description_of(resolve_registry_for_lookup("urn:x:b", cache(), oci)), "nothing");
  EXPECT_EQ(description_of(resolve_registry_for_lookup(local_catalog_urn("oci", "layout").value(), cache(), oci)),
            "nothing");

  const auto all = resolve_registry_entries(cache(), std::nullopt);
  ASSERT_TRUE(all);
  std::vector<std::string> ids;
  for (const auto& e : *all) ids.push_back(e.entry().identifier.str());
  // Nested entries appear where their catalog entry sits, the catalog entries and the
  // registrations are left out, and the duplicate urn:x:a is kept.
  EXPECT_EQ(ids, (std::vector<std::string>{"urn:x:a", "urn:x:one", "urn:x:two", "urn:x:three", "urn:x:a", "urn:x:b"}));
}

TEST_F(EntryLookup, AScopeNamesOneRegisteredCatalogByNameOrSource) {
  // A scope matches a catalog name case-insensitively.
  EXPECT_EQ(description_of(resolve_scope_source("urn:x:a", "LAYOUT", cache())), "layout");
  // A scope can also match the recorded source, again case-insensitively.
  EXPECT_EQ(description_of(resolve_scope_source("urn:x:a", "Src:Layout", cache())), "layout");
  // A scope that exists but lacks the identifier gives no match, not an error.
  EXPECT_EQ(description_of(resolve_scope_source("urn:x:b", "tools", cache())), "nothing");
  // A scope that matches no catalog is an error that points to the list command.
  EXPECT_EQ(description_of(resolve_scope_source("urn:x:a", "none", cache())),
            "error: catalog not found: no catalog matching \"none\" found. Use `velmora catalog list` to see "
            "registered catalogs.");
}

TEST_F(EntryLookup, SelectionInsideACatalogEntryByMediaType) {
  const auto sub = resolve_registry_for_lookup("urn:x:sub", cache(), std::nullopt);
  ASSERT_TRUE(sub && *sub);
  const auto select = [&](std::optional<std::string> type, SelectionUse use) {
    auto selected = select_entry(**sub, type, cache(), use);
    return selected ? selected->entry().identifier.str() : "error: " + selected.error().text();
  };
  // Show with no media type returns the catalog entry itself.
  EXPECT_EQ(select(std::nullopt, SelectionUse::Show), "urn:x:sub");
  // Asking for the catalog's own media type also returns the entry itself.
  EXPECT_EQ(select("application/velmora+json", SelectionUse::Pull), "urn:x:sub");
  // Exactly one child is text/plain, so that child is selected.
  EXPECT_EQ(select("text/plain", SelectionUse::Pull), "urn:x:one");
  // Two children match, so the selection is ambiguous and fails.
  EXPECT_EQ(select("application/json", SelectionUse::Show),
            "error: 2 entries of type \"application/json\" found in catalog \"urn:x:sub\"; use --scope to narrow the "
            "search");
  EXPECT_EQ(select("image/png", SelectionUse::Show),
            "error: entry not found: no entries of type \"image/png\" found in catalog \"urn:x:sub\"");
  // Pull with no media type fails on an entry that is itself a catalog.
  EXPECT_TRUE(select(std::nullopt, SelectionUse::Pull).starts_with("error: \"urn:x:sub\" refers to a catalog"));

  const auto children = resolve_entry_catalog(**sub, cache());
  ASSERT_TRUE(children);
  EXPECT_EQ(entries_of_media_type(*children, "application/json").size(), 2u);
  // This lookup compares media types exactly, so a differently cased type matches nothing.
  EXPECT_TRUE(entries_of_media_type(*children, "Application/JSON").empty());
}

}  // namespace
}  // namespace velmora::registry
