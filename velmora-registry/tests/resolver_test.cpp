// The resolver's walks over file trees: depth first in document order, the
// nesting limit, the URL rule, cycles, inline catalogs, offline walks from
// the object store (objects and mappings missing), and the registry walk.

#include "velmora/registry/resolver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "scratch_folder.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/held_bytes.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/catalog_removal.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;

std::string artifact(std::string_view id) { return fmt::format(R"({{"identifier": "{}", "type": "text/plain"}})", id); }
std::string nested(std::string_view id, std::string_view url) {
  return fmt::format(R"({{"identifier": "{}", "type": "application/velmora+json", "url": "{}"}})", id, url);
}
std::string catalog(const std::vector<std::string>& entries) {
  std::string text = R"({"specVersion": "1.0", "entries": [)";
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? ", " : "") + entries[i];
  return text + "]}";
}

// What a walk pays for a document of `text` read from one location: its
// bytes read, then what holding it takes (its catalog and its bytes).
std::size_t read_and_held(const std::string& text) {
  const auto parsed = model::load_catalog_from_slice(text);
  EXPECT_TRUE(parsed);
  return text.size() + model::held_bytes(*parsed) + text.size();
}

// A catalog of one entry whose data is an array of `count` zeros.
std::string zeros_catalog(std::string_view id, std::size_t count) {
  std::string zeros;
  for (std::size_t i = 0; i < count; ++i) zeros += i ? ",0" : "0";
  return catalog({fmt::format(R"({{"identifier": "{}", "type": "text/plain", "data": [{}]}})", id, zeros)});
}

// The bytes of the file at `path`.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A catalog-typed entry "top" for the catalog at `location`.
model::CatalogEntry top_entry(const std::string& location) {
  model::CatalogEntry entry;
  entry.identifier = "top";
  entry.type = "application/velmora+json";
  entry.url = location;
  return entry;
}

class ResolverWalk : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    root = fs::canonical(scratch());
    fs::create_directories(root / "cache");
  }

  void put(const std::string& relative, const std::string& content) const {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary) << content;
  }
  std::string url(const std::string& relative) const { return "file://" + (root / relative).string(); }
  fs::path cache() const { return root / "cache"; }

  // Registers the catalogs at these relative paths as catalog add leaves
  // them: each stored with its nested catalogs, and its registry entry, with
  // the identifier "urn:velmora:local:" and its index, written in order.
  void register_files(const std::vector<std::string>& files) const {
    auto online = online_resolver(cache());
    ASSERT_TRUE(online);
    std::string entries;
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto hash = fetch_and_store_catalog(*online, url(files[i]));
      ASSERT_TRUE(hash) << hash.error().text();
      entries +=
          fmt::format(R"({}{{"identifier": "urn:velmora:local:{}", "type": "application/velmora+json", "extensions": )"
                      R"({{"org.velmora.velmora-cli": {{"contentHash": "{}", "sourceUrl": "{}"}}}}}})",
                      i ? ", " : "", i, *hash, url(files[i]));
    }
    put("cache/catalog.json", R"({"specVersion": "1.0", "entries": [)" + entries + "]}");
  }

  // (identifier, source) of each resolved entry, the source relative to the tree.
  std::vector<std::pair<std::string, std::string>> walked(const std::vector<ResolvedEntry>& entries) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const ResolvedEntry& e : entries) {
      std::string source = e.source();
      if (source.starts_with(url(""))) source = source.substr(url("").size());
      out.emplace_back(e.entry().identifier.str(), source);
    }
    return out;
  }

  fs::path root;
};

TEST_F(ResolverWalk, WalksDepthFirstInDocumentOrderAndStoresWhatItFetches) {
  put("top.json", catalog({artifact("a"), nested("n1", "sub/n1.json"), artifact("b"),
                           R"({"identifier": "empty", "type": "application/velmora+json"})"}));
  put("sub/n1.json", catalog({nested("n2", "n2.json"), artifact("c")}));
  put("sub/n2.json", catalog({artifact("d")}));
  auto resolver = online_resolver(cache());
  ASSERT_TRUE(resolver) << resolver.error().text();
  auto hash = fetch_and_store_catalog(*resolver, url("top.json"));
  ASSERT_TRUE(hash) << hash.error().text();
  EXPECT_TRUE(resolver->visiting.empty());
  EXPECT_TRUE(resolver->warnings.texts().empty());
  EXPECT_EQ(walked(resolver->resolved), (std::vector<std::pair<std::string, std::string>>{{"a", "top.json"},
                                                                                          {"n1", "top.json"},
                                                                                          {"n2", "sub/n1.json"},
                                                                                          {"d", "sub/n2.json"},
                                                                                          {"c", "sub/n1.json"},
                                                                                          {"b", "top.json"},
                                                                                          {"empty", "top.json"}}));
  auto refs = read_refs(cache());
  ASSERT_TRUE(refs);
  EXPECT_EQ(refs->size(), 3u);
  EXPECT_EQ(refs->at(url("top.json")), *hash);

  // An offline walk of the same catalog reads the stored objects only.
  fs::remove_all(root / "sub");
  auto offline = offline_resolver(cache());
  ASSERT_TRUE(offline);
  ASSERT_TRUE(resolve_source_entries(*offline, top_entry(url("top.json")), "file:///elsewhere.json"));
  EXPECT_EQ(walked(offline->resolved).size(), 7u);
  EXPECT_TRUE(offline->warnings.texts().empty());
}

TEST_F(ResolverWalk, TurnsEveryProblemOfANestedCatalogIntoAWarning) {
  for (int level = 0; level <= 5; ++level) {
    put(fmt::format("l{}.json", level),
        catalog(level < 5 ? std::vector{nested(fmt::format("to-{}", level + 1), fmt::format("l{}.json", level + 1))}
                          : std::vector{artifact("deepest")}));
  }
  put("top.json",
      catalog({nested("chain", "l1.json"), nested("self", "top.json"), nested("web", "http://x.test/c.json"),
               nested("missing", "nothing.json"), nested("list", "list.json"),
               R"({"identifier": "inline", "type": "application/velmora+json", "data": {"entries": [)" + artifact("i") +
                   "]}}",
               R"({"identifier": "number", "type": "application/velmora+json", "data": 5})"}));
  put("list.json", "[]");
  auto resolver = online_resolver(cache());
  ASSERT_TRUE(resolver);
  ASSERT_TRUE(fetch_and_store_catalog(*resolver, url("top.json")));
  EXPECT_EQ(
      resolver->warnings.texts(),
      (std::vector<std::string>{
          "skipping nested catalog \"to-5\": maximum nesting depth (4) exceeded",
          "skipping nested catalog \"self\": circular reference detected: " + url("top.json"),
          "skipping nested catalog \"web\": http://x.test/c.json may not be loaded from " + url("top.json"),
          "skipping nested catalog \"missing\": cannot read " + url("nothing.json") + ": No such file or directory",
          "skipping nested catalog \"list\": invalid type: sequence, expected struct Velmora at line 1 column 0",
          "skipping nested catalog \"number\": invalid type: integer `5`, expected struct Velmora at line 1 column 1",
      }));
  // Entries that caused a warning are collected all the same; inline ones are walked.
  const auto ids = walked(resolver->resolved);
  EXPECT_EQ(ids.size(), 12u);
  EXPECT_EQ(ids[9], (std::pair<std::string, std::string>{"inline", "top.json"}));
  EXPECT_EQ(ids[10], (std::pair<std::string, std::string>{"i", "top.json"}));
  // Inline catalogs are not stored: top and the first four levels are.
  EXPECT_EQ(read_refs(cache())->size(), 5u);
}

TEST_F(ResolverWalk, OfflineWalksReportMissingObjectsAndMappings) {
  put("top.json", catalog({artifact("a"), nested("n", "n.json"), nested("unknown", "other.json")}));
  put("n.json", catalog({artifact("b")}));
  put("other.json", catalog({artifact("c")}));
  auto online = online_resolver(cache());
  ASSERT_TRUE(online);
  ASSERT_TRUE(fetch_and_store_catalog(*online, url("top.json")));
  // "other.json" was stored too; forget its mapping, and lose n.json's object.
  auto refs = read_refs(cache());
  ASSERT_TRUE(refs);
  const std::string n_hash = refs->at(url("n.json"));
  fs::remove(*object_path(cache(), n_hash));
  refs->erase(url("other.json"));
  ASSERT_TRUE(write_refs(cache(), *refs));

  auto offline = offline_resolver(cache());
  ASSERT_TRUE(offline);
  ASSERT_TRUE(resolve_source_entries(*offline, top_entry(url("top.json")), url("parent.json")));
  EXPECT_EQ(offline->warnings.texts(),
            (std::vector<std::string>{
                fmt::format("skipping nested catalog \"n\": cannot read cached catalog {}: No such file or directory",
                            n_hash),
                "skipping nested catalog \"unknown\": " + url("other.json") +
                    " is not in the local cache; run `velmora catalog update`"}));
  EXPECT_EQ(walked(offline->resolved).size(), 3u);
}

TEST_F(ResolverWalk, WalksTheRegisteredCatalogsFromTheObjectStore) {
  put("one.json", catalog({artifact("a"), nested("n", "n.json")}));
  put("n.json", catalog({artifact("b")}));
  put("two.json", catalog({artifact("c")}));
  auto online = online_resolver(cache());
  ASSERT_TRUE(online);
  auto one = fetch_and_store_catalog(*online, url("one.json"));
  auto two = fetch_and_store_catalog(*online, url("two.json"));
  ASSERT_TRUE(one && two);
  fs::remove(*object_path(cache(), *two));
  const std::string bookkeeping = R"({{"org.velmora.velmora-cli": {{"contentHash": "{}", "sourceUrl": "{}"}}}})";
  put("cache/catalog.json", fmt::format(R"({{"entries": [
        {{"identifier": "urn:velmora:local:1", "type": "application/velmora+json", "extensions": {}}},
        {{"identifier": "urn:velmora:oci:2", "type": "application/velmora+json", "extensions": {}}},
        {{"identifier": "urn:velmora:local:3", "type": "application/velmora+json"}},
        {{"identifier": "urn:velmora:local:4", "type": "application/velmora+json", "extensions": {{"org.velmora.velmora-cli": {{"contentHash": 1, "sourceUrl": "x"}}}}}},
        {{"identifier": "urn:velmora:local:5", "type": "application/velmora+json", "extensions": {}}}]}})",
                                        fmt::format(fmt::runtime(bookkeeping), *one, url("one.json")),
                                        fmt::format(fmt::runtime(bookkeeping), *two, url("two.json")),
                                        fmt::format(fmt::runtime(bookkeeping), "../../etc/passwd", url("bad.json"))));

  auto offline = offline_resolver(cache());
  ASSERT_TRUE(offline);
  ASSERT_TRUE(resolve_registry_catalogs(*offline, std::nullopt));
  EXPECT_EQ(walked(offline->resolved),
            (std::vector<std::pair<std::string, std::string>>{{"urn:velmora:local:1", "registry"},
                                                              {"a", "one.json"},
                                                              {"n", "one.json"},
                                                              {"b", "n.json"},
                                                              {"urn:velmora:oci:2", "registry"},
                                                              {"urn:velmora:local:3", "registry"},
                                                              {"urn:velmora:local:4", "registry"},
                                                              {"urn:velmora:local:5", "registry"}}));
  ASSERT_EQ(offline->warnings.texts().size(), 4u);
  EXPECT_EQ(offline->warnings.texts()[0],
            fmt::format("skipping nested catalog \"urn:velmora:oci:2\": cannot read cached catalog {}: No such file or "
                        "directory",
                        *two));
  EXPECT_EQ(offline->warnings.texts()[1],
            "skipping nested catalog \"urn:velmora:local:3\": registry entry has no bookkeeping");
  EXPECT_EQ(offline->warnings.texts()[2],
            "skipping nested catalog \"urn:velmora:local:4\": registry entry is incomplete");
  EXPECT_TRUE(offline->warnings.texts()[3].starts_with("skipping nested catalog \"urn:velmora:local:5\": "))
      << offline->warnings.texts()[3];

  auto oci_only = offline_resolver(cache());
  ASSERT_TRUE(oci_only);
  ASSERT_TRUE(resolve_registry_catalogs(*oci_only, "urn:velmora:oci:"));
  EXPECT_EQ(walked(oci_only->resolved).size(), 1u);
}

TEST_F(ResolverWalk, ACatalogRecordedUnderTheRegistrysOwnSourceIsWalkedOnlyToTheUsualDepth) {
  ASSERT_TRUE(create_objects_folder(cache()));
  // A chain of stored catalogs, each a registry entry of the one before.
  std::string next = catalog({artifact("leaf")});
  for (int level = 6; level >= 0; --level) {
    const std::string hash = content_hash(next).value();
    ASSERT_TRUE(store_object(cache(), hash, next));
    next = fmt::format(
        R"({{"entries": [{{"identifier": "level-{}", "type": "application/velmora+json", "extensions": {{"org.velmora.velmora-cli": {{"contentHash": "{}", "sourceUrl": "registry"}}}}}}]}})",
        level, hash);
  }
  put("cache/catalog.json", next);
  auto offline = offline_resolver(cache());
  ASSERT_TRUE(offline);
  ASSERT_TRUE(resolve_registry_catalogs(*offline, std::nullopt));
  EXPECT_EQ(offline->warnings.texts(),
            std::vector<std::string>{"skipping nested catalog \"level-5\": maximum nesting depth (4) exceeded"});
  EXPECT_EQ(offline->resolved.size(), 6u);
}

// Counts the reads of an online resolver, by location.
std::map<std::string, int>& count_reads(Resolver& resolver) {
  auto counts = std::make_shared<std::map<std::string, int>>();
  resolver.read_location = [counts, read = resolver.read_location](std::string_view location,
                                                                   discover::LocalFile file) {
    ++(*counts)[std::string(location)];
    return read(location, file);
  };
  return *counts;
}

// Counts the bytes that an online resolver's reads give.
std::size_t& count_bytes_read(Resolver& resolver) {
  auto bytes = std::make_shared<std::size_t>(0);
  resolver.read_location = [bytes, read = resolver.read_location](std::string_view location, discover::LocalFile file) {
    auto got = read(location, file);
    if (got) *bytes += got->bytes.size();
    return got;
  };
  return *bytes;
}

TEST_F(ResolverWalk, ReadsALocationMetAgainOnceAndGivesWhatItGaveFirst) {
  put("top.json", catalog({nested("n1", "n.json"), nested("gone1", "gone.json"), nested("n2", "n.json"),
                           nested("gone2", "gone.json")}));
  put("n.json", catalog({artifact("a")}));
  auto resolver = online_resolver(cache());
  ASSERT_TRUE(resolver);
  const auto& reads = count_reads(*resolver);
  ASSERT_TRUE(fetch_and_store_catalog(*resolver, url("top.json")));
  EXPECT_EQ(reads, (std::map<std::string, int>{{url("top.json"), 1}, {url("n.json"), 1}, {url("gone.json"), 1}}));
  EXPECT_EQ(walked(resolver->resolved), (std::vector<std::pair<std::string, std::string>>{{"n1", "top.json"},
                                                                                          {"a", "n.json"},
                                                                                          {"gone1", "top.json"},
                                                                                          {"n2", "top.json"},
                                                                                          {"a", "n.json"},
                                                                                          {"gone2", "top.json"}}));
  EXPECT_EQ(resolver->warnings.texts(),
            (std::vector<std::string>{
                "skipping nested catalog \"gone1\": cannot read " + url("gone.json") + ": No such file or directory",
                "skipping nested catalog \"gone2\": cannot read " + url("gone.json") + ": No such file or directory"}));
}

// Five catalogs of 10 entries, each entry of one pointing to the next: an
// unbounded walk would load 11,110 nested catalogs, the last one 10,000
// times. The limit is reached inside the tenth walk of "b".
TEST_F(ResolverWalk, StopsDescendingAfterTheWalkLimitWithOneWarning) {
  const std::string names = "abcde";
  for (std::size_t file = 0; file < names.size(); ++file) {
    std::vector<std::string> entries;
    for (int i = 0; i < 10; ++i) {
      const std::string id = fmt::format("{}-{}", names[file], i);
      entries.push_back(file + 1 < names.size() ? nested(id, fmt::format("{}.json", names[file + 1])) : artifact(id));
    }
    put(fmt::format("{}.json", names[file]), catalog(entries));
  }
  const std::string cut = fmt::format(
      "skipping nested catalog \"b-0\" of {} and every later one: the walk reached its limit of 10000 nested catalogs",
      url("b.json"));

  auto online = online_resolver(cache());
  ASSERT_TRUE(online);
  const auto& reads = count_reads(*online);
  ASSERT_TRUE(fetch_and_store_catalog(*online, url("a.json")));
  EXPECT_EQ(reads.size(), 5u);
  for (const auto& [location, count] : reads) EXPECT_EQ(count, 1) << location;
  EXPECT_EQ(online->warnings.texts(), std::vector<std::string>{cut});
  // The top catalog and every nested one walked give their 10 entries.
  EXPECT_EQ(online->resolved.size(), 10 * (kMaxNestedWalks + 1));

  // Offline, from the object store, the same.
  auto offline = offline_resolver(cache());
  ASSERT_TRUE(offline);
  ASSERT_TRUE(resolve_source_entries(*offline, top_entry(url("a.json")), url("parent.json")));
  EXPECT_EQ(offline->warnings.texts(), std::vector<std::string>{cut});
  EXPECT_EQ(offline->resolved.size(), 10 * (kMaxNestedWalks + 1));
}

// Each registered catalog is walked within bounds of its own: "a", walked
// first, reaches one, and the catalog nested in "b" is walked all the same.
TEST_F(ResolverWalk, EachRegisteredCatalogIsWalkedWithinItsOwnBounds) {
  std::vector<std::string> many;
  for (int i = 0; i < 4; ++i) many.push_back(nested(fmt::format("a-{}", i), "leaf.json"));
  put("a.json", catalog(many));
  put("leaf.json", catalog({artifact("leaf")}));
  put("b.json", catalog({nested("b-n", "b-inner.json")}));
  put("b-inner.json", catalog({artifact("b-inner")}));
  register_files({"a.json", "b.json"});
  const std::vector<std::pair<WalkBounds, std::string>> cases = {
      {{.nested_walks = 3, .nested_entries = kMaxNestedEntries}, "3 nested catalogs"},
      {{.nested_walks = kMaxNestedWalks, .nested_entries = 3}, "3 nested entries"},
  };
  for (const auto& [bounds, limit] : cases) {
    SCOPED_TRACE(limit);
    auto offline = offline_resolver(cache());
    ASSERT_TRUE(offline);
    offline->bounds = bounds;
    ASSERT_TRUE(resolve_registry_catalogs(*offline, std::nullopt));
    EXPECT_EQ(offline->warnings.texts(),
              std::vector<std::string>{
                  fmt::format("skipping nested catalog \"a-3\" of {} and every later one: the walk reached its "
                              "limit of {}",
                              url("a.json"), limit)});
    EXPECT_EQ(walked(offline->resolved),
              (std::vector<std::pair<std::string, std::string>>{{"urn:velmora:local:0", "registry"},
                                                                {"a-0", "a.json"},
                                                                {"leaf", "leaf.json"},
                                                                {"a-1", "a.json"},
                                                                {"leaf", "leaf.json"},
                                                                {"a-2", "a.json"},
                                                                {"leaf", "leaf.json"},
                                                                {"a-3", "a.json"},
                                                                {"urn:velmora:local:1", "registry"},
                                                                {"b-n", "b.json"},
                                                                {"b-inner", "b-inner.json"}}));
  }
}

// Twenty entries that all name one leaf of ten entries: the walk gathers
// the leaf while its entries stay within the bound, reading it once, then
// descends no further.
TEST_F(ResolverWalk, StopsGatheringEntriesOfNestedCatalogsAtTheBoundWithOneWarning) {
  std::vector<std::string> top;
  std::vector<std::string> leaf;
  for (int i = 0; i < 20; ++i) top.push_back(nested(fmt::format("e-{}", i), "leaf.json"));
  for (int i = 0; i < 10; ++i) leaf.push_back(artifact(fmt::format("leaf-{}", i)));
  put("top.json", catalog(top));
  put("leaf.json", catalog(leaf));
  const std::vector<std::string> cut = {
      fmt::format("skipping nested catalog \"e-5\" of {} and every later one: the walk reached its limit of 50 nested "
                  "entries",
                  url("top.json"))};

  auto online = online_resolver(cache());
  ASSERT_TRUE(online);
  online->bounds.nested_entries = 50;
  const auto& reads = count_reads(*online);
  ASSERT_TRUE(fetch_and_store_catalog(*online, url("top.json")));
  EXPECT_EQ(reads, (std::map<std::string, int>{{url("top.json"), 1}, {url("leaf.json"), 1}}));
  EXPECT_EQ(online->warnings.texts(), cut);
  EXPECT_EQ(online->resolved.size(), 20u + 50u);

  auto offline = offline_resolver(cache());
  ASSERT_TRUE(offline);
  offline->bounds.nested_entries = 50;
  ASSERT_TRUE(resolve_source_entries(*offline, top_entry(url("top.json")), url("parent.json")));
  EXPECT_EQ(offline->warnings.texts(), cut);
  EXPECT_EQ(offline->resolved.size(), 20u + 50u);
}

// One catalog named by fifty entries, a copy of it under another location
// and a catalog given inline inside it: each document is read and parsed
// once in the walk, and every meeting gathers the same entry, not a copy
// of its own.
TEST_F(ResolverWalk, ReadsAndParsesADocumentMetManyTimesOnce) {
  const std::string leaf =
      catalog({artifact("leaf"), R"({"identifier": "in", "type": "application/velmora+json", "data": )" +
                                     catalog({artifact("inline")}) + "}"});
  put("leaf.json", leaf);
  put("copy.json", leaf);
  std::vector<std::string> top;
  for (int i = 0; i < 50; ++i) top.push_back(nested(fmt::format("n-{}", i), "leaf.json"));
  top.push_back(nested("copy", "copy.json"));
  put("top.json", catalog(top));
  // Per meeting of the leaf: its entry, "leaf", "in" and "inline".
  const std::size_t gathered = top.size() + 51 * 3;

  // The top catalog, the leaf (the copy has its bytes) and the inline catalog.
  const auto expect_shared = [&](const Resolver& resolver) {
    EXPECT_EQ(resolver.documents_parsed, 3u);
    ASSERT_EQ(resolver.resolved.size(), gathered);
    EXPECT_TRUE(resolver.warnings.texts().empty());
    const ResolvedEntry& first = resolver.resolved[1];
    EXPECT_EQ(first.entry().identifier, "leaf");
    for (std::size_t meeting = 1; meeting < 51; ++meeting) {
      for (std::size_t i = 0; i < 3; ++i) {
        const ResolvedEntry& again = resolver.resolved[meeting * 4 + 1 + i];
        EXPECT_EQ(&again.entry(), &resolver.resolved[1 + i].entry());
      }
      if (meeting < 50) {
        EXPECT_EQ(resolver.resolved[meeting * 4 + 1].source().data(), first.source().data());
      }
    }
    EXPECT_EQ(resolver.resolved.back().source(), url("copy.json"));
  };

  auto online = online_resolver(cache());
  ASSERT_TRUE(online);
  const auto& reads = count_reads(*online);
  ASSERT_TRUE(fetch_and_store_catalog(*online, url("top.json")));
  EXPECT_EQ(reads, (std::map<std::string, int>{{url("top.json"), 1}, {url("leaf.json"), 1}, {url("copy.json"), 1}}));
  expect_shared(*online);

  auto offline = offline_resolver(cache());
  ASSERT_TRUE(offline);
  ASSERT_TRUE(resolve_source_entries(*offline, top_entry(url("top.json")), url("parent.json")));
  expect_shared(*offline);
}

// Four catalogs of one size, the first named three times: the walk pays
// for reading each location and holding each document once, and stops
// where the next one would take it past its bound.
TEST_F(ResolverWalk, StopsReadingNestedCatalogsAtTheByteBoundWithOneWarning) {
  std::vector<std::string> top;
  for (int i = 0; i < 4; ++i) {
    put(fmt::format("d{}.json", i), catalog({artifact(fmt::format("d-{}", i))}));
    top.push_back(nested(fmt::format("to-{}", i), fmt::format("d{}.json", i)));
    if (i == 0) top.insert(top.end(), {nested("again-1", "d0.json"), nested("again-2", "d0.json")});
  }
  put("top.json", catalog(top));
  // Each document costs its bytes once read and what it holds once parsed.
  const std::size_t cost = read_and_held(catalog({artifact("d-0")}));
  const std::size_t bound = 3 * cost - 1;
  const std::vector<std::string> cut = {fmt::format(
      "skipping nested catalog \"to-2\" of {} and every later one: the walk reached its limit of {} bytes of nested "
      "catalogs",
      url("top.json"), bound)};
  const std::vector<std::pair<std::string, std::string>> gathered = {
      {"to-0", "top.json"},    {"d-0", "d0.json"},  {"again-1", "top.json"}, {"d-0", "d0.json"},
      {"again-2", "top.json"}, {"d-0", "d0.json"},  {"to-1", "top.json"},    {"d-1", "d1.json"},
      {"to-2", "top.json"},    {"to-3", "top.json"}};

  auto online = online_resolver(cache());
  ASSERT_TRUE(online);
  online->bounds.nested_bytes = bound;
  ASSERT_TRUE(fetch_and_store_catalog(*online, url("top.json")));
  EXPECT_EQ(online->warnings.texts(), cut);
  EXPECT_EQ(walked(online->resolved), gathered);

  auto offline = offline_resolver(cache());
  ASSERT_TRUE(offline);
  offline->bounds.nested_bytes = bound;
  ASSERT_TRUE(resolve_source_entries(*offline, top_entry(url("top.json")), url("parent.json")));
  EXPECT_EQ(offline->warnings.texts(), cut);
  EXPECT_EQ(walked(offline->resolved), gathered);
}

// A catalog with two entries of one identifier that may not be loaded, named
// thirty times, and a copy of it under another location: each warning text
// is given once, in the order it first arose.
TEST_F(ResolverWalk, GivesAWarningMetManyTimesOnce) {
  const std::string web = catalog({nested("web", "http://x.test/c.json"), nested("web", "http://x.test/c.json")});
  put("a.json", web);
  put("copy.json", web);
  std::vector<std::string> top;
  for (int i = 0; i < 30; ++i) top.push_back(nested(fmt::format("a-{}", i), "a.json"));
  top.push_back(nested("copy", "copy.json"));
  top.push_back(nested("a-again", "a.json"));
  put("top.json", catalog(top));
  const std::vector<std::string> given = {
      "skipping nested catalog \"web\": http://x.test/c.json may not be loaded from " + url("a.json"),
      "skipping nested catalog \"web\": http://x.test/c.json may not be loaded from " + url("copy.json")};
  // Each url of the top catalog, and each url that may not be followed
  // once under each location it is read under: never once per meeting.
  const std::size_t resolved = top.size() + 2 + 2;

  auto online = online_resolver(cache());
  ASSERT_TRUE(online);
  ASSERT_TRUE(fetch_and_store_catalog(*online, url("top.json")));
  EXPECT_EQ(online->warnings.texts(), given);
  EXPECT_EQ(online->resolved.size(), top.size() + 2 * 32);
  EXPECT_EQ(online->references_resolved, resolved);

  auto offline = offline_resolver(cache());
  ASSERT_TRUE(offline);
  ASSERT_TRUE(resolve_source_entries(*offline, top_entry(url("top.json")), url("parent.json")));
  EXPECT_EQ(offline->warnings.texts(), given);
  // And the entry that names the top catalog.
  EXPECT_EQ(offline->references_resolved, resolved + 1);
}

// Ten names (hard links) of one small catalog, each named once: each name
// is paid the document's bytes, whether the walk reads them there or read
// them before under another name, and its address, so that the walk stops
// at the fifth name and reads no further. Online and offline, and for a
// second top catalog walked by the same resolver, the same.
TEST_F(ResolverWalk, PaysEachLocationOfADocumentAndReadsNoMoreThanTheBound) {
  const std::string leaf = catalog({artifact("leaf")});
  put("leaf.json", leaf);
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) {
    fs::create_hard_link(root / "leaf.json", root / fmt::format("l{}.json", i));
    names.push_back(nested(fmt::format("to-{}", i), fmt::format("l{}.json", i)));
  }
  put("a.json", catalog(names));
  put("b.json", catalog(names));
  // The first name: its address, its bytes and what the document holds;
  // three more names and half of one.
  const std::size_t name = url("l0.json").size() + leaf.size();
  const std::size_t bound = url("l0.json").size() + read_and_held(leaf) + 3 * name + name / 2;
  const auto cut = [&](const std::string& top) {
    return std::vector<std::string>{fmt::format(
        "skipping nested catalog \"to-4\" of {} and every later one: the walk reached its limit of {} bytes of "
        "nested catalogs",
        url(top), bound)};
  };
  const auto expect_cut = [&](const Resolver& resolver, const std::string& top, std::size_t from) {
    std::vector<std::pair<std::string, std::string>> gathered;
    for (int i = 0; i < 10; ++i) {
      gathered.emplace_back(fmt::format("to-{}", i), top);
      if (i < 4) gathered.emplace_back("leaf", fmt::format("l{}.json", i));
    }
    const auto all = walked(resolver.resolved);
    EXPECT_EQ(std::vector(all.begin() + static_cast<std::ptrdiff_t>(from), all.end()), gathered);
  };

  auto online = online_resolver(cache());
  ASSERT_TRUE(online);
  online->bounds.nested_bytes = bound;
  const auto& reads = count_reads(*online);
  const std::size_t& bytes = count_bytes_read(*online);
  ASSERT_TRUE(fetch_and_store_catalog(*online, url("a.json")));
  EXPECT_EQ(online->warnings.texts(), cut("a.json"));
  expect_cut(*online, "a.json", 0);
  // The top catalog, four names and the fifth, which it stops at.
  EXPECT_EQ(reads.size(), 6u);
  EXPECT_EQ(bytes - catalog(names).size(), 5 * leaf.size());
  EXPECT_EQ(online->documents_parsed, 2u);

  // The second top catalog meets the five names that the first one read:
  // a walk keeps nothing of another's, so it reads them again, pays the
  // same and stops where the first one stopped.
  ASSERT_TRUE(fetch_and_store_catalog(*online, url("b.json")));
  EXPECT_EQ(online->warnings.texts(), (std::vector<std::string>{cut("a.json")[0], cut("b.json")[0]}));
  expect_cut(*online, "b.json", 14);
  std::map<std::string, int> twice = {{url("a.json"), 1}, {url("b.json"), 1}};
  for (int i = 0; i < 5; ++i) twice[url(fmt::format("l{}.json", i))] = 2;
  EXPECT_EQ(reads, twice);

  auto offline = offline_resolver(cache());
  ASSERT_TRUE(offline);
  offline->bounds.nested_bytes = bound;
  ASSERT_TRUE(resolve_source_entries(*offline, top_entry(url("a.json")), url("parent.json")));
  EXPECT_EQ(offline->warnings.texts(), cut("a.json"));
  expect_cut(*offline, "a.json", 0);
}

// Every byte that reading a location receives counts against the bound,
// whatever the read then gives: five locations that each take 100,000
// bytes, and a bound of three and a half of them. The walk pays for three,
// reads the fourth, stops there with the bound's one warning, and never
// reads the fifth.
TEST_F(ResolverWalk, PaysEveryByteItReceivesWhateverTheReadGives) {
  constexpr std::size_t kTaken = 100'000;
  using Read = std::expected<discover::LocationRead, discover::LocationError>;
  struct Shape {
    std::string name;
    std::function<Read(const std::string& location)> read;
  };
  const std::vector<Shape> shapes = {
      {"an error status",
       [](const std::string& location) -> Read {
         const discover::ClientError status{
             .kind = discover::ClientErrorKind::Status, .url = location, .status = 404};
         return std::unexpected(discover::LocationError{
             .kind = discover::LocationError::Kind::Http, .client = status, .received = kTaken});
       }},
      {"a transfer cut short",
       [](const std::string&) -> Read {
         return std::unexpected(discover::LocationError{
             .kind = discover::LocationError::Kind::Io, .message = "connection reset", .received = kTaken});
       }},
      {"a body that is no JSON",
       [](const std::string&) -> Read { return discover::LocationRead{std::string(kTaken, 'x'), false, kTaken}; }},
      {"JSON that is no catalog",
       [](const std::string&) -> Read {
         return discover::LocationRead{"[" + std::string(kTaken - 2, ' ') + "]", false, kTaken};
       }},
      {"a document longer than the cap",
       [](const std::string&) -> Read { return discover::LocationRead{"{", true, kTaken}; }},
      {"a catalog behind redirects and long heads",
       [](const std::string&) -> Read { return discover::LocationRead{catalog({artifact("leaf")}), false, kTaken}; }},
  };
  std::vector<std::string> top;
  for (int i = 0; i < 5; ++i) top.push_back(nested(fmt::format("to-{}", i), fmt::format("n{}.json", i)));
  put("top.json", catalog(top));
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    auto online = online_resolver(cache());
    ASSERT_TRUE(online);
    online->bounds.nested_bytes = 3 * kTaken + kTaken / 2;
    std::vector<std::string> read;
    online->read_location = [&, real = online->read_location](std::string_view location, discover::LocalFile file) {
      if (location == url("top.json")) return real(location, file);
      read.emplace_back(location.substr(url("").size()));
      return shape.read(std::string(location));
    };
    ASSERT_TRUE(fetch_and_store_catalog(*online, url("top.json")));
    EXPECT_EQ(read, (std::vector<std::string>{"n0.json", "n1.json", "n2.json", "n3.json"}));
    const std::vector<std::string>& warnings = online->warnings.texts();
    ASSERT_FALSE(warnings.empty());
    EXPECT_EQ(warnings.back(), fmt::format("skipping nested catalog \"to-3\" of {} and every later one: the walk "
                                           "reached its limit of {} bytes of nested catalogs",
                                           url("top.json"), online->bounds.nested_bytes));
    // The three read before it fail each with a warning of their own, or give their entry.
    EXPECT_EQ(warnings.size(), shape.name.starts_with("a catalog") ? 1u : 4u);
  }
}

// Catalogs whose one entry holds an array of 2,000 zeros: each holds far
// more than its text. The walk pays what each holds, and stops at the
// third, whether they are files or given inline.
TEST_F(ResolverWalk, PaysWhatADocumentHoldsNotOnlyItsText) {
  struct Shape {
    std::string name;
    bool is_inline;
  };
  for (const Shape& shape : {Shape{"files", false}, Shape{"inline", true}}) {
    SCOPED_TRACE(shape.name);
    std::vector<std::string> top;
    std::size_t cost = 0;
    for (int i = 0; i < 4; ++i) {
      const std::string text = zeros_catalog(fmt::format("zeros-{}", i), 2000);
      const std::string id = fmt::format("to-{}", i);
      if (shape.is_inline) {
        top.push_back(
            fmt::format(R"({{"identifier": "{}", "type": "application/velmora+json", "data": {}}})", id, text));
        cost = model::held_bytes(*model::load_catalog_from_slice(text));
      } else {
        put(fmt::format("{}/z{}.json", shape.name, i), text);
        top.push_back(nested(id, fmt::format("z{}.json", i)));
        cost = read_and_held(text);
      }
      // The array alone takes 16 bytes a value.
      ASSERT_GT(cost, 16u * 2000);
      ASSERT_LT(3 * text.size(), cost);
    }
    const std::string top_file = shape.name + "/top.json";
    put(top_file, catalog(top));
    const std::size_t bound = 2 * cost + cost / 2;
    const std::vector<std::string> cut = {fmt::format(
        "skipping nested catalog \"to-2\" of {} and every later one: the walk reached its limit of {} bytes of nested "
        "catalogs",
        url(top_file), bound)};

    auto online = online_resolver(cache());
    ASSERT_TRUE(online);
    online->bounds.nested_bytes = bound;
    ASSERT_TRUE(fetch_and_store_catalog(*online, url(top_file)));
    EXPECT_EQ(online->warnings.texts(), cut);
    EXPECT_EQ(online->resolved.size(), 4u + 2u);

    auto offline = offline_resolver(cache());
    ASSERT_TRUE(offline);
    offline->bounds.nested_bytes = bound;
    ASSERT_TRUE(resolve_source_entries(*offline, top_entry(url(top_file)), url("parent.json")));
    EXPECT_EQ(offline->warnings.texts(), cut);
    EXPECT_EQ(offline->resolved.size(), 4u + 2u);
  }
}

// Each registered catalog is a walk of its own: what a walk read is let go
// of when it ends, so that a document that two walks meet is read by each,
// and only the entries asked for stay, as copies of their own (one per
// entry however often its walk met it). Whether an entry is kept is asked
// once per entry and walk.
TEST_F(ResolverWalk, LetsGoOfEachWalkAndKeepsOnlyTheEntriesAskedFor) {
  const std::string inline_catalog =
      R"({"identifier": "in", "type": "application/velmora+json", "data": )" + catalog({artifact("x")}) + "}";
  put("shared.json", catalog({artifact("x"), inline_catalog}));
  put("one.json", catalog({nested("s1", "shared.json"), nested("s2", "shared.json"), artifact("x")}));
  put("two.json", catalog({nested("s3", "shared.json"), nested("web", "http://x.test/c.json")}));
  register_files({"one.json", "two.json"});

  auto offline = offline_resolver(cache());
  ASSERT_TRUE(offline);
  std::map<std::string, int> asked;
  offline->gathering = Gathering{.keeps =
                                     [&](const model::CatalogEntry& entry) {
                                       ++asked[entry.identifier.str()];
                                       return entry.identifier == "x";
                                     },
                                 .registrations = true,
                                 .at_most = 6};
  ASSERT_TRUE(resolve_registry_catalogs(*offline, std::nullopt));
  // Per walk: the top catalog, the shared one and the catalog it gives inline.
  EXPECT_EQ(offline->documents_parsed, 6u);
  EXPECT_TRUE(offline->documents.empty() && offline->loaded.empty() && offline->inline_catalogs.empty() &&
              offline->unfollowed.empty() && offline->answers.empty());
  // Every "x" met in the first walk (twice in the shared catalog and twice
  // inline, each met twice), and the first one of the second walk.
  EXPECT_EQ(walked(offline->resolved), (std::vector<std::pair<std::string, std::string>>{{"x", "shared.json"},
                                                                                          {"x", "shared.json"},
                                                                                          {"x", "shared.json"},
                                                                                          {"x", "shared.json"},
                                                                                          {"x", "one.json"},
                                                                                          {"x", "shared.json"}}));
  EXPECT_EQ(&offline->resolved[0].entry(), &offline->resolved[2].entry());
  EXPECT_EQ(&offline->resolved[1].entry(), &offline->resolved[3].entry());
  EXPECT_NE(&offline->resolved[0].entry(), &offline->resolved[1].entry());
  EXPECT_NE(&offline->resolved[0].entry(), &offline->resolved[5].entry());
  // Each artifact meeting is counted, kept or not: 2 + 2 + 1, then 2.
  EXPECT_EQ(offline->artifact_entries, 7u);
  // Each entry is asked once in its walk, and later meetings not at all:
  // "x" three times in the first walk and once in the second, after which
  // six are kept and nothing more is asked.
  EXPECT_EQ(asked["x"], 4);
  EXPECT_EQ(asked["s1"], 1);
  EXPECT_EQ(asked["s3"], 1);
  EXPECT_EQ(asked["web"], 0);
  EXPECT_EQ(offline->warnings.texts(),
            std::vector<std::string>{"skipping nested catalog \"web\": http://x.test/c.json may not be loaded from " +
                                     url("two.json")});
}

// Readers take no lock: a registered catalog that another command removes,
// or gives another object, while a walk of the registry is under way is
// walked as the listing says now, without a warning. An object deleted by
// hand, which the listing still names, gives its warning. The same holds
// for one registered catalog walked by itself.
TEST_F(ResolverWalk, ARegistryChangedDuringItsWalkIsWalkedAsItIsNow) {
  put("a.json", catalog({artifact("a")}));
  put("b.json", catalog({artifact("b")}));
  put("c.json", catalog({artifact("c")}));
  const std::string b_hash = content_hash(catalog({artifact("b")})).value();
  const std::string c_hash = content_hash(catalog({artifact("c")})).value();
  const std::string renewed = catalog({artifact("b-new")});
  const std::string renewed_hash = content_hash(renewed).value();
  using Walked = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string name;
    std::function<void()> meanwhile;
    Walked walked;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"b removed",
       [&] { ASSERT_TRUE(remove_catalog(cache(), url("b.json"))); },
       {{"urn:velmora:local:0", "registry"}, {"a", "a.json"}, {"urn:velmora:local:2", "registry"}, {"c", "c.json"}},
       {}},
      {"b given another object",
       [&] {
         ASSERT_TRUE(store_object(cache(), renewed_hash, renewed));
         std::string listing = read_file(cache() / "catalog.json");
         listing.replace(listing.find(b_hash), b_hash.size(), renewed_hash);
         put("cache/catalog.json.new", listing);
         fs::rename(cache() / "catalog.json.new", cache() / "catalog.json");
         ASSERT_TRUE(remove_object(cache(), b_hash));
       },
       {{"urn:velmora:local:0", "registry"},
        {"a", "a.json"},
        {"urn:velmora:local:1", "registry"},
        {"b-new", "b.json"},
        {"urn:velmora:local:2", "registry"},
        {"c", "c.json"}},
       {}},
      {"c's object deleted by hand",
       [&] { ASSERT_TRUE(remove_object(cache(), c_hash)); },
       {{"urn:velmora:local:0", "registry"},
        {"a", "a.json"},
        {"urn:velmora:local:1", "registry"},
        {"b", "b.json"},
        {"urn:velmora:local:2", "registry"}},
       {fmt::format("skipping nested catalog \"urn:velmora:local:2\": cannot read cached catalog {}: No such file or "
                    "directory",
                    c_hash)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    register_files({"a.json", "b.json", "c.json"});
    auto offline = offline_resolver(cache());
    ASSERT_TRUE(offline);
    // The change lands once the listing is read, before the first catalog is walked.
    bool changed = false;
    offline->gathering.keeps = [&](const model::CatalogEntry&) {
      if (!std::exchange(changed, true)) c.meanwhile();
      return true;
    };
    ASSERT_TRUE(resolve_registry_catalogs(*offline, std::nullopt));
    EXPECT_EQ(walked(offline->resolved), c.walked);
    EXPECT_EQ(offline->warnings.texts(), c.warnings);
  }

  // One registered catalog walked by itself (as a scope, or a show of its
  // registration, names it), from the listing as read before the change:
  // walked from its new object whether the walk holds the listing as read
  // or reads it when it needs it; a walk of a state that its caller gave it
  // (as the registry changed under its lock) takes that state as current.
  for (const std::string reader : {"holding the listing", "reading the listing", "given the state"}) {
    SCOPED_TRACE(reader);
    register_files({"a.json", "b.json", "c.json"});
    auto offline = offline_resolver(cache());
    ASSERT_TRUE(offline);
    if (reader == "holding the listing") {
      ASSERT_TRUE(read_listing(*offline));
    }
    if (reader == "given the state") offline->seen.may_read_again = false;
    const LocalRegistry before = load_registry(cache()).value();
    cases[1].meanwhile();
    const auto scoped = resolve_source_entries(*offline, before.entries[1], kRegistrySource);
    if (reader != "given the state") {
      ASSERT_TRUE(scoped) << scoped.error().text();
      EXPECT_EQ(walked(offline->resolved), (Walked{{"b-new", "b.json"}}));
    } else {
      ASSERT_FALSE(scoped);
      EXPECT_EQ(scoped.error().text(), fmt::format("cannot read cached catalog {}: No such file or directory", b_hash));
    }
  }
}

// Below each registered catalog, the first entry past the deepest level is
// named and the others are counted in one line.
TEST_F(ResolverWalk, NamesOneEntryPastTheDeepestLevelPerTopCatalogAndCountsTheRest) {
  for (int level = 0; level < 4; ++level) {
    put(fmt::format("l{}.json", level),
        catalog({nested(fmt::format("to-{}", level + 1), fmt::format("l{}.json", level + 1))}));
  }
  put("l4.json",
      catalog({nested("deep-0", "x.json"), nested("deep-1", "x.json"), artifact("leaf"), nested("deep-2", "x.json")}));
  put("two.json", catalog({nested("to-l0", "l0.json")}));
  register_files({"l0.json", "two.json"});
  auto offline = offline_resolver(cache());
  ASSERT_TRUE(offline);
  ASSERT_TRUE(resolve_registry_catalogs(*offline, std::nullopt));
  EXPECT_EQ(offline->warnings.texts(),
            (std::vector<std::string>{
                "skipping nested catalog \"deep-0\": maximum nesting depth (4) exceeded",
                "skipping 2 more nested catalogs below " + url("l0.json") + ": maximum nesting depth (4) exceeded",
                "skipping nested catalog \"to-4\": maximum nesting depth (4) exceeded",
            }));
}

// Folders of a few KB in all, under which a catalog's address is long.
std::string long_folder() {
  std::string folder;
  for (char name = 'a'; name < 'm'; ++name) folder += std::string(250, name) + "/";
  return folder;
}

// An address or a path as a warning shows it: whole up to 500 bytes, else
// its first 250 bytes, a mark that counts the rest but the last 200, and
// those (ASCII text).
std::string cut(const std::string& text) {
  if (text.size() <= 500) return text;
  return fmt::format("{}[\u2026 {} characters cut \u2026]{}", text.substr(0, 250), text.size() - 450,
                     text.substr(text.size() - 200));
}

// A catalog whose references each fail, and whose walk stops before the
// last one, at a short address and at one of a few KB: each warning shows
// each address in it cut when it is long, so that the warnings grow with
// the references, not with the references times the catalog's address,
// and whole when it is short, as ever.
TEST_F(ResolverWalk, ShowsEachAddressInAWarningCutWhenItIsLong) {
  constexpr int kCount = 200;
  using Read = std::expected<discover::LocationRead, discover::LocationError>;
  enum class Reader : std::uint8_t { Files, NotFound, OverTheCap, Offline };
  // `at` shows the address of a file in the catalog's folder, `in` its path.
  using Shown = std::function<std::string(const std::string&)>;
  struct Case {
    std::string name;
    std::function<std::string(int)> reference;
    Reader reader;
    std::function<std::string(int, const Shown& at, const Shown& in)> problem;
  };
  const std::vector<Case> cases = {
      {"a reference that does not resolve", [](int i) { return fmt::format("//[{}", i); }, Reader::Files,
       [](int i, const Shown& at, const Shown&) {
         return fmt::format("cannot resolve \"//[{}\" against \"{}\": invalid IPv6 address", i, at("top.json"));
       }},
      {"a reference that may not be loaded", [](int i) { return fmt::format("http://x.test/{}.json", i); },
       Reader::Files,
       [](int i, const Shown& at, const Shown&) {
         return fmt::format("http://x.test/{}.json may not be loaded from {}", i, at("top.json"));
       }},
      {"the catalog itself", [](int) { return std::string("top.json"); }, Reader::Files,
       [](int, const Shown& at, const Shown&) { return "circular reference detected: " + at("top.json"); }},
      {"an address that names no file", [](int i) { return fmt::format("n{}%2F.json", i); }, Reader::Files,
       [](int i, const Shown& at, const Shown&) { return "invalid file URL: " + at(fmt::format("n{}%2F.json", i)); }},
      {"a folder", [](int) { return std::string("sub/"); }, Reader::Files,
       [](int, const Shown&, const Shown& in) { return "'" + in("sub/") + "' is not a regular file"; }},
      {"a missing file", [](int i) { return fmt::format("n{}.json", i); }, Reader::Files,
       [](int i, const Shown& at, const Shown&) {
         return "cannot read " + at(fmt::format("n{}.json", i)) + ": No such file or directory";
       }},
      {"an error status", [](int i) { return fmt::format("n{}.json", i); }, Reader::NotFound,
       [](int i, const Shown& at, const Shown&) {
         return "HTTP status client error (404 Not Found) for url (" + at(fmt::format("n{}.json", i)) + ")";
       }},
      {"a document over the cap", [](int i) { return fmt::format("n{}.json", i); }, Reader::OverTheCap,
       [](int i, const Shown& at, const Shown&) { return at(fmt::format("n{}.json", i)) + " is larger than 10 MiB"; }},
      {"a location not in the local cache", [](int i) { return fmt::format("n{}.json", i); }, Reader::Offline,
       [](int i, const Shown& at, const Shown&) {
         return at(fmt::format("n{}.json", i)) + " is not in the local cache; run `velmora catalog update`";
       }},
  };
  for (const std::string& folder : {std::string("short/"), long_folder()}) {
    const Shown at = [&](const std::string& file) { return cut(url(folder + file)); };
    const Shown in = [&](const std::string& file) { return cut((root / folder / file).string()); };
    fs::create_directories(root / folder / "sub");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (folder.size() > 100 ? " (long)" : " (short)"));
      std::vector<std::string> top;
      std::vector<std::string> expected;
      for (int i = 0; i < kCount; ++i) {
        const std::string id = fmt::format("n{}", i);
        top.push_back(nested(id, c.reference(i)));
        if (i + 1 < kCount) {
          expected.push_back(fmt::format("skipping nested catalog \"{}\": {}", id, c.problem(i, at, in)));
        }
      }
      expected.push_back(fmt::format(
          "skipping nested catalog \"n{}\" of {} and every later one: the walk reached its limit of {} nested catalogs",
          kCount - 1, at("top.json"), kCount - 1));
      put(folder + "top.json", catalog(top));

      auto online = online_resolver(cache());
      ASSERT_TRUE(online);
      online->bounds.nested_walks = kCount - 1;
      online->read_location = [&, real = online->read_location](std::string_view location,
                                                                discover::LocalFile file) -> Read {
        if (location.ends_with("/top.json") || c.reader == Reader::Files || c.reader == Reader::Offline) {
          return real(location, file);
        }
        if (c.reader == Reader::OverTheCap) return discover::LocationRead{"{", true, 2};
        const discover::ClientError status{
            .kind = discover::ClientErrorKind::Status, .url = std::string(location), .status = 404};
        return std::unexpected(
            discover::LocationError{.kind = discover::LocationError::Kind::Http, .client = status, .received = 100});
      };
      ASSERT_TRUE(fetch_and_store_catalog(*online, url(folder + "top.json")));
      const Resolver* walked = &*online;
      auto offline = offline_resolver(cache());
      ASSERT_TRUE(offline);
      if (c.reader == Reader::Offline) {
        offline->bounds.nested_walks = kCount - 1;
        ASSERT_TRUE(resolve_source_entries(*offline, top_entry(url(folder + "top.json")), url("parent.json")));
        walked = &*offline;
      }
      EXPECT_EQ(walked->warnings.texts(), expected);
      const auto longest = std::ranges::max(walked->warnings.texts(), {}, &std::string::size);
      EXPECT_LT(longest.size(), 1000u) << longest.substr(0, 100);
    }
  }
}

// Locations at a long address, each answered with an error status of a
// few bytes: each is paid its address, which the walk holds, so that a
// walk under a bound of three and a half of them reads four and stops
// there with the bound's one warning.
TEST_F(ResolverWalk, PaysTheAddressOfEachLocationItReads) {
  const std::string folder = long_folder();
  std::vector<std::string> top;
  for (int i = 0; i < 8; ++i) top.push_back(nested(fmt::format("to-{}", i), fmt::format("n{}.json", i)));
  put(folder + "top.json", catalog(top));
  const std::size_t each = url(folder + "n0.json").size() + 10;
  auto online = online_resolver(cache());
  ASSERT_TRUE(online);
  online->bounds.nested_bytes = 3 * each + each / 2;
  std::vector<std::string> read;
  online->read_location = [&, real = online->read_location](std::string_view location, discover::LocalFile file)
      -> std::expected<discover::LocationRead, discover::LocationError> {
    if (location.ends_with("/top.json")) return real(location, file);
    read.emplace_back(location.substr(location.rfind('/') + 1));
    return std::unexpected(discover::LocationError{
        .kind = discover::LocationError::Kind::Io, .message = "connection reset", .received = 10});
  };
  ASSERT_TRUE(fetch_and_store_catalog(*online, url(folder + "top.json")));
  EXPECT_EQ(read, (std::vector<std::string>{"n0.json", "n1.json", "n2.json", "n3.json"}));
  ASSERT_EQ(online->warnings.texts().size(), 4u);
  EXPECT_EQ(online->warnings.texts().back(),
            fmt::format("skipping nested catalog \"to-3\" of {} and every later one: the walk reached its limit of {} "
                        "bytes of nested catalogs",
                        cut(url(folder + "top.json")), online->bounds.nested_bytes));
}

TEST(ResolverLists, TellsCatalogEntriesAndKeepsDistinctOnes) {
  auto entry = [](std::string id, std::string type, std::optional<std::string> version) {
    model::CatalogEntry e;
    e.identifier = id;
    e.type = type;
    if (version) e.version = *version;
    return e;
  };
  const std::vector<model::CatalogEntry> entries = {
      entry("a", "text/plain", std::nullopt), entry("a", "text/plain", "1"), entry("a", "x", std::nullopt),
      entry("a", "y", "1"), entry("b", "application/velmora+json", std::nullopt)};
  std::vector<const model::CatalogEntry*> refs;
  for (const auto& e : entries) refs.push_back(&e);
  const auto distinct = distinct_entries(refs);
  ASSERT_EQ(distinct.size(), 3u);
  EXPECT_EQ(distinct[0].type, "text/plain");
  EXPECT_EQ(distinct[1].version->view(), "1");
  EXPECT_EQ(distinct[2].identifier, "b");

  // Only the catalog media type exactly, as written, makes a catalog entry.
  EXPECT_TRUE(is_catalog_entry(entries[4]));
  EXPECT_FALSE(is_catalog_entry(entry("c", "Application/velmora+json", std::nullopt)));
  EXPECT_FALSE(is_catalog_entry(entries[0]));
}

}  // namespace
}  // namespace velmora::registry
