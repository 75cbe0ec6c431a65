// Readers take no lock: a walk of the registry that meets a change another
// command makes meanwhile reads the registry as it is now and says nothing
// about the change; an object missing from the registry as it is now still
// gives its warning. Each interleaving is forced: the change lands at a set
// point of the walk (the walk asks whether to gather an entry), not when a
// timer says.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "catalog_commands.hpp"
#include "scratch_folder.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/catalog_removal.hpp"
#include "velmora/registry/entry_lookup.hpp"
#include "velmora/registry/registration.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_folder.hpp"
#include "velmora/registry/resolver.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;

std::string catalog(const std::string& entries) { return R"({"specVersion": "1.0", "entries": [)" + entries + "]}"; }
std::string artifact(std::string_view id) { return fmt::format(R"({{"identifier": "{}", "type": "text/plain"}})", id); }
std::string nested(std::string_view id, std::string_view url) {
  return fmt::format(R"({{"identifier": "{}", "type": "application/velmora+json", "url": "{}"}})", id, url);
}

// (identifier, file) of each entry gathered.
using Walked = std::vector<std::pair<std::string, std::string>>;

class ReadDuringChange : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    root = fs::canonical(scratch());
    // "s" stays registered throughout; "c" nests leaf.json, which "leaf"
    // is registered from.
    put("s.json", catalog(artifact("s") + ", " + nested("s-n", "n.json")));
    put("n.json", catalog(artifact("n")));
    put("c.json", catalog(artifact("c") + ", " + nested("c-leaf", "leaf.json")));
    put("leaf.json", catalog(artifact("leaf")));
    put("t.json", catalog(artifact("t")));
    ASSERT_TRUE(create_objects_folder(cache()));
  }

  void put(const std::string& name, const std::string& content) const {
    std::ofstream(root / name, std::ios::binary) << content;
  }
  std::string url(const std::string& name) const { return "file://" + (root / name).string(); }
  fs::path cache() const { return root / "registry"; }

  // catalog add `name` from `name`.json.
  void add(const std::string& name) const { testing::add_catalog(cache(), name, url(name + ".json")); }
  void remove(const std::string& name) const {
    const auto removed = remove_catalog(cache(), name);
    ASSERT_TRUE(removed && *removed);
  }
  // catalog update `name`.
  void update(const std::string& name) const {
    const LocalRegistry registry = load_registry(cache()).value();
    const auto at = find_by_name(registry.entries, name);
    ASSERT_TRUE(at);
    const model::CatalogEntry& entry = registry.entries[*at];
    const auto bookkeeping = read_registry_bookkeeping(entry);
    ASSERT_TRUE(bookkeeping && bookkeeping->source_url);
    auto resolver = online_resolver(cache());
    ASSERT_TRUE(resolver);
    auto bytes = read_catalog_location(*resolver, *bookkeeping->source_url);
    ASSERT_TRUE(bytes);
    auto stored = store_and_count_catalog(std::move(*resolver), *bookkeeping->source_url, *bytes);
    ASSERT_TRUE(stored);
    const FetchedRegistration fetched{name, entry.identifier.view(), *bookkeeping->source_url,
                                      bookkeeping->content_hash};
    ASSERT_TRUE(record_catalog_update(cache(), fetched, *bytes, stored->entry_count, stored->fetched));
  }
  // The content hash of what the file `name` holds now.
  std::string hash_of(const std::string& name) const {
    std::ifstream in(root / name, std::ios::binary);
    return content_hash(std::string(std::istreambuf_iterator<char>(in), {})).value();
  }
  // Deletes the object of `name`'s content by hand.
  void delete_object_of(const std::string& name) const {
    ASSERT_TRUE(fs::remove(*object_path(cache(), hash_of(name))));
  }

  Walked walked(const std::vector<ResolvedEntry>& entries) const {
    Walked out;
    for (const ResolvedEntry& e : entries) {
      out.emplace_back(e.entry().identifier.str(), e.source().substr(url("").size()));
    }
    return out;
  }

  fs::path root;
};

TEST_F(ReadDuringChange, ANestedObjectMissingBecauseOfAChangeIsLookedForInTheRegistryAsItIsNow) {
  // Where the change lands: after the reference map is read and before the
  // listing is, or while "c" is walked, its document read and leaf.json
  // not looked up yet.
  enum class When { BeforeTheListing, WhileCIsWalked };
  const std::string leaf_missing =
      fmt::format("skipping nested catalog \"c-leaf\": cannot read cached catalog {}: No such file or directory",
                  hash_of("leaf.json"));
  struct Case {
    std::string name;
    std::vector<std::string> registered;
    When when;
    std::function<void()> meanwhile;
    Walked walked;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"removed: c, then leaf, whose object and mapping go with it",
       {"s", "c", "leaf"},
       When::WhileCIsWalked,
       [&] {
         remove("c");
         remove("leaf");
       },
       {{"s", "s.json"}, {"n", "n.json"}, {"c", "c.json"}},
       {}},
      {"replaced: an update of c maps leaf.json anew, and leaf's removal deletes its old object",
       {"s", "c", "leaf"},
       When::WhileCIsWalked,
       [&] {
         put("leaf.json", catalog(artifact("leaf-new")));
         update("c");
         remove("leaf");
       },
       {{"s", "s.json"}, {"n", "n.json"}, {"c", "c.json"}, {"leaf-new", "leaf.json"}},
       {}},
      {"added: c and the mapping of leaf.json, after the reference map was read",
       {"s"},
       When::BeforeTheListing,
       [&] { add("c"); },
       {{"s", "s.json"}, {"n", "n.json"}, {"c", "c.json"}, {"leaf", "leaf.json"}},
       {}},
      {"deleted by hand",
       {"s", "c"},
       When::WhileCIsWalked,
       [&] { delete_object_of("leaf.json"); },
       {{"s", "s.json"}, {"n", "n.json"}, {"c", "c.json"}},
       {leaf_missing}},
      {"deleted by hand while t is added",
       {"s", "c"},
       When::WhileCIsWalked,
       [&] {
         delete_object_of("leaf.json");
         add("t");
       },
       {{"s", "s.json"}, {"n", "n.json"}, {"c", "c.json"}},
       {leaf_missing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache());
    put("leaf.json", catalog(artifact("leaf")));
    for (const std::string& name : c.registered) add(name);
    auto offline = offline_resolver(cache());
    ASSERT_TRUE(offline);
    if (c.when == When::BeforeTheListing) c.meanwhile();
    offline->gathering.keeps = [&](const model::CatalogEntry& entry) {
      if (c.when == When::WhileCIsWalked && entry.identifier.view() == "c") c.meanwhile();
      return !is_catalog_entry(entry);
    };
    ASSERT_TRUE(resolve_registry_catalogs(*offline, std::nullopt));
    EXPECT_EQ(walked(offline->resolved), c.walked);
    EXPECT_EQ(offline->warnings.texts(), c.warnings);
  }
}

// A second look at the nested catalog entry "c-leaf" that a lookup found
// (as show and pull take one): the registry changes between the lookup and
// the look, which knows the way down to the entry from the lookup. Its walk
// (show, pull --media-type) passes over an entry no longer in the registry
// and reads one mapped anew; the pull of its bytes reads one mapped anew,
// and fails, as before, where there is nothing to give.
TEST_F(ReadDuringChange, ASecondLookAtAFoundEntryReadsTheRegistryAsItIsNow) {
  const std::string old_leaf_hash = hash_of("leaf.json");
  const std::string missing =
      fmt::format("cannot read cached catalog {}: No such file or directory", old_leaf_hash);
  struct Case {
    std::string name;
    std::function<void()> meanwhile;
    std::string walk;  // what the walk below the entry gathered, or its error
    std::string pull;  // the bytes pulled, or the error
  };
  const std::vector<Case> cases = {
      {"removed",
       [&] {
         remove("c");
         remove("leaf");
       },
       "",
       "error: " + url("leaf.json") + " is not in the local cache; run `velmora catalog update`"},
      {"replaced",
       [&] {
         put("leaf.json", catalog(artifact("leaf-new")));
         update("c");
         remove("leaf");
       },
       "leaf-new ",
       catalog(artifact("leaf-new"))},
      {"deleted by hand", [&] { delete_object_of("leaf.json"); }, "error: " + missing, "error: " + missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache());
    put("leaf.json", catalog(artifact("leaf")));
    for (const std::string name : {"s", "c", "leaf"}) add(name);
    const LookupResult found = resolve_registry_for_lookup("c-leaf", cache(), std::nullopt);
    ASSERT_TRUE(found && *found);
    c.meanwhile();

    auto walker = offline_resolver(cache());
    ASSERT_TRUE(walker);
    std::string walk;
    if (auto walked = resolve_source_entries(*walker, (*found)->entry(), (*found)->place()); !walked) {
      walk = "error: " + walked.error().text();
    }
    for (const ResolvedEntry& e : walker->resolved) walk += e.entry().identifier.str() + " ";
    EXPECT_EQ(walk, c.walk);
    EXPECT_EQ(walker->warnings.texts(), std::vector<std::string>{});

    auto puller = offline_resolver(cache());
    ASSERT_TRUE(puller);
    const auto pulled = resolve_nested_entry(*puller, (*found)->entry(), (*found)->place());
    ASSERT_TRUE(!pulled || *pulled);
    EXPECT_EQ(pulled ? (*pulled)->bytes : "error: " + pulled.error().text(), c.pull);
  }
}

}  // namespace
}  // namespace velmora::registry
