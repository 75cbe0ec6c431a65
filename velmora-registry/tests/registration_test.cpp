#include <velmora/platform/fs.hpp>
#include <velmora/registry/bookkeeping.hpp>
#include <velmora/registry/registration.hpp>
#include <velmora/registry/registry_files.hpp>
#include <velmora/registry/registry_folder.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scratch_folder.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;

class RegistrationTest : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    ASSERT_TRUE(create_objects_folder(folder()));
  }
  fs::path folder() const { return scratch() / "registry"; }
  fs::path object(std::string_view bytes) const { return folder() / "objects" / (content_hash(bytes) + ".json"); }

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

std::string refusal_of(const std::expected<void, RegistrationRefusal>& result) {
  if (result) return "registered";
  switch (result.error().kind) {
    case RegistrationRefusal::Kind::NameTaken:
      return "name taken";
    case RegistrationRefusal::Kind::SourceTaken:
      return "source taken by " + result.error().holder;
    case RegistrationRefusal::Kind::Store:
      break;
  }
  return "store: " + result.error().error.text();
}

TEST_F(RegistrationTest, StoresRecordsAndAppendsTheEntry) {
  const std::string bytes = R"({"specVersion": "1.0"})";
  model::JsonObject more;
  more.insert_or_assign(kSourceTypeMember, model::JsonValue("oci"));
  CatalogRegistration oci = registration("Layout", "oci+layout:dir:latest", bytes, false);
  oci.kind = kOciKind;
  oci.more_bookkeeping = more;
  ASSERT_EQ(refusal_of(register_catalog(folder(), oci)), "registered");

  auto state = read_registry_state(folder());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->refs, (RefsMap{{"oci+layout:dir:latest", content_hash(bytes)}}));
  ASSERT_EQ(state->registry.entries.size(), 1u);
  const model::CatalogEntry& entry = state->registry.entries[0];
  EXPECT_EQ(entry.identifier, local_catalog_urn(kOciKind, "Layout"));
  EXPECT_EQ(entry.display_name, "Layout");
  EXPECT_EQ(entry.url, object_file_url(folder(), content_hash(bytes)).value());
  const auto bookkeeping = read_registry_bookkeeping(entry);
  ASSERT_TRUE(bookkeeping);
  EXPECT_EQ(bookkeeping->content_hash, content_hash(bytes));
  EXPECT_EQ(bookkeeping->entry_count, 2u);
  EXPECT_EQ(bookkeeping->source_url, "oci+layout:dir:latest");
  EXPECT_EQ(bookkeeping->source_type, "oci");
  EXPECT_EQ(platform::read_file(object(bytes)), bytes);
}

TEST_F(RegistrationTest, RefusesATakenNameAndWhenAskedATakenSource) {
  const std::string source = "https://example.org/catalog.json";
  ASSERT_EQ(refusal_of(register_catalog(folder(), registration("one", source, "{}", true))), "registered");
  const std::string before = platform::read_file(folder() / "catalog.json").value();
  EXPECT_EQ(refusal_of(register_catalog(folder(), registration("ONE", "https://other/", "{}", true))), "name taken");
  EXPECT_EQ(refusal_of(register_catalog(folder(), registration("two", "HTTPS://example.org/catalog.json", "{}", true))),
            "source taken by one");
  EXPECT_EQ(platform::read_file(folder() / "catalog.json"), before);
  // A source taken already is registered again when the caller allows it.
  EXPECT_EQ(refusal_of(register_catalog(folder(), registration("two", source, "{}", false))), "registered");
  auto state = read_registry_state(folder());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->registry.entries.size(), 2u);
  EXPECT_EQ(source_holder(state->registry.entries, source), "one");
  EXPECT_EQ(source_holder(state->registry.entries, "https://elsewhere/"), std::nullopt);
  state->registry.entries[0].display_name.reset();
  EXPECT_EQ(source_holder(state->registry.entries, source), "?");
}

TEST_F(RegistrationTest, TheStoredCatalogIsKeptUnderTheLock) {
  const std::string bytes = "{\"entries\": []}";
  ASSERT_EQ(refusal_of(register_catalog(folder(), registration("one", "https://a/", bytes, true))), "registered");
  // As a catalog remove running meanwhile leaves it: the object and its mapping gone.
  fs::remove(object(bytes));
  ASSERT_TRUE(update_registry(folder(), [](RegistryState& state) -> std::expected<void, RegistryError> {
    state.refs.clear();
    return {};
  }));
  auto kept = update_registry(folder(), [&](RegistryState& state) {
    return keep_stored_catalog(folder(), state, "https://a/", bytes);
  });
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(platform::read_file(object(bytes)), bytes);
  EXPECT_EQ(read_refs(folder()), (RefsMap{{"https://a/", content_hash(bytes)}}));

  // What is in the object's place and is no file is not taken for it.
  fs::remove(object(bytes));
  fs::create_directory(object(bytes));
  EXPECT_EQ(refusal_of(register_catalog(folder(), registration("two", "https://b/", bytes, true))),
            "store: '" + object(bytes).string() + "' is not a regular file");
}

}  // namespace
}  // namespace velmora::registry
