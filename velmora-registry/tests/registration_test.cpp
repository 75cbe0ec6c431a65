/*
 * Tests registering catalogs into a registry folder kept under a scratch folder. Each case calls a
 * registration function, then reads back the registry state, the refs map and the stored object
 * files. These checks show what was written, or that a refused call changed nothing. The fixture
 * creates the objects folder in SetUp, so every test starts from an empty registry at
 * scratch()/registry. refusal_of turns each result into one string, so a single expectation checks
 * both the outcome and the reason for a refusal.
 */
#include "velmora/registry/registration.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scratch_folder.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/platform/fs.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;

class RegistrationTest : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    // A fatal failure in SetUp stops the test before its body runs, so every test body can rely on
    // folder()/objects existing.
    ASSERT_TRUE(create_objects_folder(folder()));
  }
  fs::path folder() const { return scratch() / "registry"; }
  // Objects are named by the content hash of their bytes plus ".json", so the same bytes always
  // lead to the same path; value() assumes hashing the given bytes succeeds.
  fs::path object(std::string_view bytes) const {
    return folder() / "objects" / (content_hash(bytes).value() + ".json");
  }

  // Checks what the entry records of the catalog registered under `name`
  // from `source`: its stored object, its hash and its count.
  void expect_recorded(const model::CatalogEntry& entry, std::string_view name, std::string_view source,
                       std::string_view bytes, std::uint64_t count) const {
    EXPECT_EQ(entry.display_name, name);
    // The entry's url must be the file URL of the stored object, and the last check reads that
    // object back, so one call proves both the record and the stored copy.
    EXPECT_EQ(entry.url, object_file_url(folder(), content_hash(bytes).value()).value());
    const auto bookkeeping = read_registry_bookkeeping(entry);
    // An ASSERT inside a helper returns only from the helper, so the calling test goes on after a
    // failed bookkeeping read; the EXPECTs below are then skipped.
    ASSERT_TRUE(bookkeeping);
    EXPECT_EQ(bookkeeping->content_hash, content_hash(bytes).value());
    EXPECT_EQ(bookkeeping->entry_count, count);
    EXPECT_EQ(bookkeeping->source_url, source);
    EXPECT_EQ(platform::read_file(object(bytes)), bytes);
  }

  // The entry count is fixed at 2 and extra bookkeeping is left empty. refuse_source decides
  // whether a source already held by another entry refuses the registration, as the taken-source
  // test shows.
  static CatalogRegistration registration(std::string_view name, std::string_view source, std::string_view bytes,
                                          bool refuse_source) {
    return {.kind = kLocalKind,
            .name = name,
            .source = source,
            .bytes = bytes,
            .entry_count = 2,
            .more_bookkeeping = {},
            .refuse_registered_source = refuse_source};
  }
};

// Gives one fixed text per refusal kind. SourceTaken appends the holder, as in "source taken by
// one". The Store case breaks out of the switch so its error text is appended after it.
template <class T>
std::string refusal_of(const std::expected<T, RegistrationRefusal>& result) {
  if (result) return "registered";
  switch (result.error().kind) {
    case RegistrationRefusal::Kind::NameTaken:
      return "name taken";
    case RegistrationRefusal::Kind::SourceTaken:
      return "source taken by " + result.error().holder;
    case RegistrationRefusal::Kind::NotRegistered:
      return "not registered";
    case RegistrationRefusal::Kind::Changed:
      return "changed";
    case RegistrationRefusal::Kind::Store:
      break;
  }
  return "store: " + result.error().error.text();
}

// Checks an OCI-kind registration with an extra bookkeeping member: the refs map holds exactly
// source → hash, the identifier comes from kind and name, and the extra member reads back as
// source_type.
TEST_F(RegistrationTest, StoresRecordsAndAppendsTheEntry) {
  const std::string bytes = R"({"specVersion": "1.0"})";
  model::JsonObject more;
  more.insert_or_assign(kSourceTypeMember, model::JsonValue("oci"));
  CatalogRegistration oci = registration("Layout", "oci+layout:dir:latest", bytes, false);
  // The helper always gives kLocalKind and empty extra bookkeeping, so both are overwritten before
  // registering.
  oci.kind = kOciKind;
  oci.more_bookkeeping = more;
  ASSERT_EQ(refusal_of(register_catalog(folder(), oci)), "registered");

  auto state = read_registry_state(folder());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->refs, (RefsMap{{"oci+layout:dir:latest", content_hash(bytes).value()}}));
  ASSERT_EQ(state->registry.entries.size(), 1u);
  const model::CatalogEntry& entry = state->registry.entries[0];
  EXPECT_EQ(entry.identifier, local_catalog_urn(kOciKind, "Layout").value());
  expect_recorded(entry, "Layout", "oci+layout:dir:latest", bytes, 2);
  const auto bookkeeping = read_registry_bookkeeping(entry);
  ASSERT_TRUE(bookkeeping);
  EXPECT_EQ(bookkeeping->source_type, "oci");
}

TEST_F(RegistrationTest, RefusesATakenNameAndWhenAskedATakenSource) {
  const std::string source = "https://example.org/catalog.json";
  ASSERT_EQ(refusal_of(register_catalog(folder(), registration("one", source, "{}", true))), "registered");
  // This snapshot of catalog.json lets the test show that the two refused calls below leave the
  // file byte for byte unchanged.
  const std::string before = platform::read_file(folder() / "catalog.json").value();
  // Names are compared without letter case: "ONE" clashes with "one" even though its source
  // differs.
  EXPECT_EQ(refusal_of(register_catalog(folder(), registration("ONE", "https://other/", "{}", true))), "name taken");
  // A source that differs only by an upper-case scheme still matches the registered one, and the
  // refusal names its holder.
  EXPECT_EQ(refusal_of(register_catalog(folder(), registration("two", "HTTPS://example.org/catalog.json", "{}", true))),
            "source taken by one");
  EXPECT_EQ(platform::read_file(folder() / "catalog.json"), before);
  // A source taken already is registered again when the caller allows it.
  EXPECT_EQ(refusal_of(register_catalog(folder(), registration("two", source, "{}", false))), "registered");
  auto state = read_registry_state(folder());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->registry.entries.size(), 2u);
  // source_holder looks through the given entries and gives the holder's display name, or nullopt
  // when no entry holds the source.
  EXPECT_EQ(source_holder(state->registry.entries, source), "one");
  EXPECT_EQ(source_holder(state->registry.entries, "https://elsewhere/"), std::nullopt);
  // Entries keep their registration order, so index 0 is "one". With its display name cleared, the
  // holder is still found but is reported as "?".
  state->registry.entries[0].display_name.reset();
  EXPECT_EQ(source_holder(state->registry.entries, source), "?");
}

TEST_F(RegistrationTest, TheStoredCatalogIsKeptUnderTheLock) {
  const std::string bytes = "{\"entries\": []}";
  ASSERT_EQ(refusal_of(register_catalog(folder(), registration("one", "https://a/", bytes, true))), "registered");
  // As a catalog remove running meanwhile leaves it: the object and its mapping gone.
  fs::remove(object(bytes));
  // Clearing refs through update_registry rewrites refs.json under the lock. Together with the
  // removed object, this leaves the state a concurrent remove would leave.
  ASSERT_TRUE(update_registry(folder(), [](RegistryState& state) -> std::expected<void, RegistryError> {
    state.refs.clear();
    return {};
  }));
  // keep_stored_catalog runs inside the lock with the expected source and hash. It must write the
  // object again and restore the mapping, because both are gone at this point.
  auto kept = update_registry(folder(), [&](RegistryState& state) {
    return keep_stored_catalog(folder(), state, "https://a/", content_hash(bytes).value(), bytes);
  });
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(platform::read_file(object(bytes)), bytes);
  EXPECT_EQ(read_refs(folder()), (RefsMap{{"https://a/", content_hash(bytes).value()}}));

  // What is in the object's place and is no file is not taken for it.
  fs::remove(object(bytes));
  // A directory at the object's path fails the store with an error that names the path. The
  // directory is not taken as the object already being stored.
  fs::create_directory(object(bytes));
  EXPECT_EQ(refusal_of(register_catalog(folder(), registration("two", "https://b/", bytes, true))),
            "store: '" + object(bytes).string() + "' is not a regular file");
}

// The fetched top catalog has two plain entries and one entry that points at nested.json, which
// holds one more plain entry; the registered count for this tree is 3.
TEST_F(RegistrationTest, RegistersAFetchedCatalogCountingItsNestedEntries) {
  const fs::path tree = fs::canonical(scratch());
  std::ofstream(tree / "nested.json")
      << R"({"specVersion": "1.0", "entries": [{"identifier": "c", "type": "text/plain"}]})";
  const std::string source = "file://" + (tree / "top.json").string();
  const std::string bytes = R"({"specVersion": "1.0", "entries": [)"
                            R"({"identifier": "a", "type": "text/plain"}, {"identifier": "b", "type": "text/plain"},)"
                            R"({"identifier": "n", "type": "application/velmora+json", "url": "nested.json"}]})";
  // Each call builds a fresh resolver. If none can be made, the lambda returns a
  // default-constructed refusal, so the expectation below fails instead of registering anything.
  const auto fetched = [&](std::string_view name, std::string_view text) {
    auto resolver = online_resolver(folder());
    if (!resolver) return std::expected<std::size_t, RegistrationRefusal>(std::unexpected(RegistrationRefusal{}));
    return register_fetched_catalog(folder(), std::move(*resolver), name, source, text);
  };
  auto count = fetched("one", bytes);
  ASSERT_EQ(refusal_of(count), "registered");
  EXPECT_EQ(*count, 3u);
  auto state = read_registry_state(folder());
  ASSERT_TRUE(state);
  ASSERT_EQ(state->registry.entries.size(), 1u);
  EXPECT_EQ(state->registry.entries[0].identifier, local_catalog_urn(kLocalKind, "one").value());
  EXPECT_EQ(read_registry_bookkeeping(state->registry.entries[0])->entry_count, 3u);
  // The nested catalog was stored and mapped too.
  EXPECT_EQ(state->refs.size(), 2u);
  EXPECT_EQ(state->refs.at(source), content_hash(bytes).value());
  // registered_source_holder reads the registry from disk and gives the holder's name, or nullopt
  // for a source that no entry holds.
  EXPECT_EQ(registered_source_holder(folder(), source).value(), "one");
  EXPECT_EQ(registered_source_holder(folder(), "https://elsewhere/").value(), std::nullopt);

  // Neither refusal adds an entry: a second name on the same source names the holder, and text
  // that is not a catalog fails with a store error, compared by its prefix only.
  EXPECT_EQ(refusal_of(fetched("two", bytes)), "source taken by one");
  EXPECT_EQ(refusal_of(fetched("two", "not a catalog")).substr(0, 7), "store: ");
  EXPECT_EQ(read_registry_state(folder())->registry.entries.size(), 1u);
}

TEST_F(RegistrationTest, RegistersALayoutCatalogAsThisProgramWritesIt) {
  auto catalog = model::load_catalog_from_slice(
      R"({"specVersion": "1.0", "entries": [{"identifier": "a", "type": "text/plain"},)"
      R"({"identifier": "n", "type": "application/velmora+json", "url": "https://example.org/n.json"}]})");
  ASSERT_TRUE(catalog);
  // The catalog has one plain entry and one entry pointing at a remote catalog, and the reported
  // count is 1. The stored bytes are compared below with catalog_to_pretty_json of the same
  // catalog.
  auto count = register_layout_catalog(folder(), "Layout", "some dir", "v1", *catalog);
  ASSERT_EQ(refusal_of(count), "registered");
  EXPECT_EQ(*count, 1u);
  // The same layout under another name is registered again.
  ASSERT_EQ(refusal_of(register_layout_catalog(folder(), "Again", "some dir", "v1", *catalog)), "registered");
  // The name check still ignores letter case, even with a different layout folder.
  EXPECT_EQ(refusal_of(register_layout_catalog(folder(), "LAYOUT", "other", "v1", *catalog)), "name taken");

  auto state = read_registry_state(folder());
  ASSERT_TRUE(state);
  ASSERT_EQ(state->registry.entries.size(), 2u);
  const model::CatalogEntry& entry = state->registry.entries[0];
  EXPECT_EQ(entry.identifier, local_catalog_urn(kOciKind, "Layout").value());
  const std::string bytes = catalog_to_pretty_json(*catalog);
  // The source is "oci+layout:", then the layout path, a colon and the ref name, with the space in
  // the path kept as it is.
  EXPECT_EQ(oci_layout_source("some dir", "v1"), "oci+layout:some dir:v1");
  expect_recorded(entry, "Layout", "oci+layout:some dir:v1", bytes, 1);
  EXPECT_EQ(state->refs, (RefsMap{{"oci+layout:some dir:v1", content_hash(bytes).value()}}));
  const auto bookkeeping = read_registry_bookkeeping(entry);
  ASSERT_TRUE(bookkeeping);
  EXPECT_EQ(bookkeeping->source_type, "oci");
  EXPECT_EQ(bookkeeping->oci_layout_path, "some dir");
  EXPECT_EQ(bookkeeping->oci_ref_name, "v1");
}

// An update lands only on the catalog it fetched: the one registered under
// the name with the identifier, sourceUrl and contentHash read before.
TEST_F(RegistrationTest, RecordsAnUpdateUnderTheLockOnlyForTheCatalogItFetched) {
  const std::string source = "https://example.org/catalog.json";
  ASSERT_EQ(refusal_of(register_catalog(folder(), registration("one", source, "{}", true))), "registered");
  const std::string catalog_before = platform::read_file(folder() / "catalog.json").value();
  const std::string refs_before = platform::read_file(folder() / "refs.json").value();
  const std::string identifier = local_catalog_urn(kLocalKind, "one").value();
  const std::string hash = content_hash("{}").value();
  const std::string bytes = "{\"new\": 1}";
  const std::string oci_identifier = local_catalog_urn(kOciKind, "one").value();
  const std::string other_hash = content_hash("[]").value();
  // What the update's walk of nested catalogs stored: kept only with the update.
  const std::string nested_bytes = "{\"nested\": 1}";
  // walked holds the objects and mappings gathered from nested catalogs. Each refused case checks
  // that the nested object was not written, so these results are written only when the update is
  // accepted.
  FetchedObjects walked;
  walked.objects.emplace(content_hash(nested_bytes).value(), nested_bytes);
  walked.mappings.emplace("https://example.org/nested.json", content_hash(nested_bytes).value());
  // Each refused case changes one field of what was read before. An unknown name gives "not
  // registered". The OCI-kind identifier, another source, an upper-case scheme, another hash or no
  // hash each give "changed", so the source here is compared exactly.
  const std::vector<std::pair<FetchedRegistration, std::string>> refused = {
      {{"two", identifier, source, hash}, "not registered"},
      {{"one", oci_identifier, source, hash}, "changed"},
      {{"one", identifier, "https://example.org/other.json", hash}, "changed"},
      {{"one", identifier, "HTTPS://example.org/catalog.json", hash}, "changed"},
      {{"one", identifier, source, other_hash}, "changed"},
      {{"one", identifier, source, std::nullopt}, "changed"},
  };
  // Both registry files and the nested object path are checked after every call, which shows that
  // a refusal writes nothing.
  for (const auto& [fetched, refusal] : refused) {
    SCOPED_TRACE(fetched.identifier);
    SCOPED_TRACE(fetched.source);
    EXPECT_EQ(refusal_of(record_catalog_update(folder(), fetched, bytes, 5, walked)), refusal);
    EXPECT_EQ(platform::read_file(folder() / "catalog.json"), catalog_before);
    EXPECT_EQ(platform::read_file(folder() / "refs.json"), refs_before);
    EXPECT_FALSE(fs::exists(object(nested_bytes)));
  }

  // "ONE" finds the entry "one" without letter case, and the recorded display name stays "one";
  // the count becomes 5 and the hash becomes that of the new bytes.
  ASSERT_EQ(refusal_of(record_catalog_update(folder(), {"ONE", identifier, source, hash}, bytes, 5, walked)),
            "registered");
  auto state = read_registry_state(folder());
  ASSERT_TRUE(state);
  ASSERT_EQ(state->registry.entries.size(), 1u);
  expect_recorded(state->registry.entries[0], "one", source, bytes, 5);
  // The source's mapping moves to the new hash, and the nested mapping from walked is added beside
  // it.
  EXPECT_EQ(state->refs, (RefsMap{{source, content_hash(bytes).value()},
                                  {"https://example.org/nested.json", content_hash(nested_bytes).value()}}));
  EXPECT_EQ(platform::read_file(object(nested_bytes)), nested_bytes);
}

}  // namespace
}  // namespace velmora::registry
