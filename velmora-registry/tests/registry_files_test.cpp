/*
 * Tests the on-disk form of a registry folder: catalog.json as indented JSON with no final line
 * feed, refs.json as a string map, and objects/<hash>.json files named by content hash. Reading a
 * folder that does not exist gives an empty registry and creates nothing. Written text must match
 * exact strings and read back to the same values. Malformed JSON gives errors with line and
 * column. FIFOs, symbolic links and directories in a file's place are refused. Written files are
 * owner-only. Any hash that is not 64 hex digits is refused before any file is touched.
 */
#include "velmora/registry/registry_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "scratch_folder.hpp"
#include "velmora/platform/fs.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;
using platform::read_file;

class RegistryFilesTest : public testing::ScratchFolderTest {};

// The exact serialized form of a registry with no entries. A change to the host name, the
// indentation or the member order breaks the comparisons that use it.
constexpr std::string_view kEmptyRegistry = R"({
  "specVersion": "1.0",
  "host": {
    "displayName": "velmora local registry"
  },
  "entries": []
})";

TEST_F(RegistryFilesTest, MissingRegistryReadsAsNewOneAndCreatesNothing) {
  const fs::path folder = scratch() / "registry";
  auto registry = load_registry(folder);
  ASSERT_TRUE(registry);
  EXPECT_EQ(catalog_to_pretty_json(*registry), kEmptyRegistry);
  auto refs = read_refs(folder);
  ASSERT_TRUE(refs);
  EXPECT_TRUE(refs->empty());
  // Both reads succeed without creating the folder, so reading has no side effects on disk.
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RegistryFilesTest, CatalogFileHoldsTheIndentedRegistryWithoutFinalLineFeed) {
  const std::string hash = content_hash(R"({"specVersion":"1.0"})").value();
  // The hash of this text is pinned so that the url and contentHash in the expected file below
  // stay fixed.
  ASSERT_EQ(hash, "0748b96b33a53bb780fbb6bfce13cfe9deb53de8ccf5349ca8eca0634551f118");
  LocalRegistry registry = new_registry();
  // 5500 ms gives a stored time of 03:04:05.500. lastUpdated keeps the milliseconds, while
  // updatedAt, set by hand below, has whole seconds.
  const auto stored = std::chrono::sys_days{std::chrono::year{2025} / 1 / 2} + std::chrono::hours{3} +
                      std::chrono::minutes{4} + std::chrono::milliseconds{5500};
  model::CatalogEntry entry = new_registry_entry(kLocalKind, "Docs", object_file_url("/reg", hash).value(),
                                                 registry_bookkeeping_at("https://example.org/c.json", hash, 3, stored))
                                  .value();
  entry.updated_at = "2025-01-02T03:04:05+00:00";
  registry.entries.push_back(std::move(entry));
  ASSERT_TRUE(save_registry(scratch(), registry));
  const std::string expected = R"({
  "specVersion": "1.0",
  "host": {
    "displayName": "velmora local registry"
  },
  "entries": [
    {
      "identifier": "urn:velmora:local:46b42b42",
      "displayName": "Docs",
      "type": "application/velmora+json",
      "url": "file:///reg/objects/0748b96b33a53bb780fbb6bfce13cfe9deb53de8ccf5349ca8eca0634551f118.json",
      "updatedAt": "2025-01-02T03:04:05+00:00",
      "extensions": {
        "org.velmora.velmora-cli": {
          "contentHash": "0748b96b33a53bb780fbb6bfce13cfe9deb53de8ccf5349ca8eca0634551f118",
          "entryCount": 3,
          "lastUpdated": "2025-01-02T03:04:05.500+00:00",
          "sourceUrl": "https://example.org/c.json"
        }
      }
    }
  ]
})";
  EXPECT_EQ(read_file(scratch() / "catalog.json"), expected);
  auto again = load_registry(scratch());
  ASSERT_TRUE(again);
  EXPECT_EQ(catalog_to_pretty_json(*again), expected);
  // After saving, the folder holds only catalog.json, so no temporary file or other file is left
  // behind.
  EXPECT_EQ(testing::ScratchFolderTest::listing(scratch()), std::vector<std::string>{"catalog.json"});
}

TEST_F(RegistryFilesTest, RefsFileLayout) {
  // An empty map is written as "{}" with no line feed. Entries go one per line with a two-space
  // indent, and quotes and backslashes in keys are escaped.
  ASSERT_TRUE(write_refs(scratch(), {}));
  EXPECT_EQ(read_file(scratch() / "refs.json"), "{}");
  const RefsMap refs{{"https://a.example/c.json", "aa"}, {"oci+layout:/x:latest", "bb"}, {"q\"\\", "cc"}};
  ASSERT_TRUE(write_refs(scratch(), refs));
  EXPECT_EQ(read_file(scratch() / "refs.json"),
            "{\n  \"https://a.example/c.json\": \"aa\",\n  \"oci+layout:/x:latest\": \"bb\",\n"
            "  \"q\\\"\\\\\": \"cc\"\n}");
  EXPECT_EQ(read_refs(scratch()), refs);
}

TEST_F(RegistryFilesTest, ReferenceMapReading) {
  struct Case {
    std::string_view text;
    std::expected<RefsMap, std::string> expected;
  };
  const Case cases[] = {
      {"{}\n", RefsMap{}},
      {" {\"a\": \"1\", \"b\": \"2\", \"a\": \"3\"} \t\r\n", RefsMap{{"a", "3"}, {"b", "2"}}},
      {"{}x", std::unexpected("trailing characters at line 1 column 3")},
      {"{\"a\": 5}", std::unexpected("invalid type: integer `5`, expected a string at line 1 column 7")},
      {"[]", std::unexpected("invalid type: sequence, expected a map at line 1 column 0")},
      {"", std::unexpected("EOF while parsing a value at line 1 column 0")},
  };
  for (const Case& c : cases) {
    auto got = load_string_map_from_slice(c.text);
    if (c.expected) {
      EXPECT_EQ(got, *c.expected) << c.text;
    } else {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error().text(), c.expected.error()) << c.text;
    }
  }
  ASSERT_TRUE(platform::replace_file(scratch() / "refs.json", "{\"a\": 5}"));
  // Through read_refs, the same bad value comes back as a Json-kind registry error.
  EXPECT_EQ(read_refs(scratch()).error().kind, RegistryError::Kind::Json);
}

TEST_F(RegistryFilesTest, UnreadableOrMalformedRegistryIsAnError) {
  // Text after valid JSON fails the whole load with a Json error instead of giving a partial
  // registry.
  ASSERT_TRUE(platform::replace_file(scratch() / "catalog.json", "{\"specVersion\": \"1.0\"} x"));
  auto bad = load_registry(scratch());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), (RegistryError{RegistryError::Kind::Json, "trailing characters at line 1 column 24"}));
  fs::remove(scratch() / "catalog.json");
  fs::create_directory(scratch() / "catalog.json");
  auto folder = load_registry(scratch());
  ASSERT_FALSE(folder);
  // A directory in the file's place gives an Io error carrying the system's message.
  EXPECT_EQ(folder.error(), (RegistryError{RegistryError::Kind::Io, "Is a directory"}));
}

// A FIFO or a link in place of a registry file is refused at once: nothing
// waits for a writer, and nothing behind a link is read.
TEST_F(RegistryFilesTest, FilesThatAreNoRegularFilesAreRefused) {
  ASSERT_TRUE(create_objects_folder(scratch()));
  const std::string bytes = "{\"specVersion\":\"1.0\"}";
  const std::string hash = content_hash(bytes).value();
  // elsewhere.json is the target of every planted link. It is checked at the end to still hold its
  // bytes, so no refused call wrote through a link.
  ASSERT_TRUE(platform::replace_file(scratch() / "elsewhere.json", bytes));
  const fs::path object = scratch() / "objects" / (hash + ".json");
  struct Case {
    std::string kind;
    std::string what;
  };
  // Each kind is placed at each of the three paths in turn and removed afterwards, so only one
  // path is unusual at a time.
  for (const Case& c : {Case{"fifo", "is not a regular file"}, Case{"link", "is a symbolic link"}}) {
    for (const fs::path& path : {scratch() / "catalog.json", scratch() / "refs.json", object}) {
      SCOPED_TRACE(c.kind + " " + path.string());
      if (c.kind == "fifo") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      } else {
        fs::create_symlink(scratch() / "elsewhere.json", path);
      }
      const std::string refused = "'" + path.string() + "' " + c.what;
      // For the object, reading wraps the refusal in a message naming the hash, while storing
      // returns it as a plain Io error; a FIFO or link in the object's place does not count as
      // already stored.
      if (path == object) {
        EXPECT_EQ(read_cached_catalog(scratch(), hash).error().text(),
                  "cannot read cached catalog " + hash + ": " + refused);
        EXPECT_EQ(store_object(scratch(), hash, bytes).error(), (RegistryError{RegistryError::Kind::Io, refused}));
      } else {
        const auto error =
            path.filename() == "catalog.json" ? load_registry(scratch()).error() : read_refs(scratch()).error();
        EXPECT_EQ(error, (RegistryError{RegistryError::Kind::Io, refused}));
      }
      fs::remove(path);
    }
  }
  EXPECT_EQ(read_file(scratch() / "elsewhere.json"), bytes);
}

TEST_F(RegistryFilesTest, ObjectsAreStoredOnceAndReadBack) {
  ASSERT_TRUE(create_objects_folder(scratch()));
  const std::string bytes = "{\"specVersion\":\"1.0\"}";
  const std::string hash = content_hash(bytes).value();
  ASSERT_TRUE(store_object(scratch(), hash, bytes));
  // An existing object is never rewritten.
  ASSERT_TRUE(store_object(scratch(), hash, "other"));
  EXPECT_EQ(read_cached_catalog(scratch(), hash), bytes);
  // Upper-case digits name the same object.
  std::string upper = hash;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Reading accepts upper-case digits as the same object, but storing refuses them, so only
  // lower-case names are ever written.
  EXPECT_EQ(read_cached_catalog(scratch(), upper), bytes);
  EXPECT_EQ(store_object(scratch(), upper, bytes).error().text(), "invalid content hash \"" + upper + "\"");
  // listing gives paths relative to the folder, including folders.
  EXPECT_EQ(listing(scratch()), (std::vector<std::string>{"objects", "objects/" + hash + ".json"}));
  // The files that the registry makes are its owner's alone.
  ASSERT_TRUE(save_registry(scratch(), new_registry()));
  ASSERT_TRUE(write_refs(scratch(), {}));
  for (const fs::path& path :
       {scratch() / "objects" / (hash + ".json"), scratch() / "catalog.json", scratch() / "refs.json"}) {
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write) << path;
  }
  fs::remove(scratch() / "catalog.json");
  fs::remove(scratch() / "refs.json");

  // A valid hash with no object: reading fails with the system's message, and remove_object
  // reports false instead of an error.
  const std::string missing(64, 'a');
  EXPECT_EQ(read_cached_catalog(scratch(), missing).error().text(),
            "cannot read cached catalog " + missing + ": No such file or directory");
  EXPECT_EQ(remove_object(scratch(), missing), false);
  // Removing by the upper-case name deletes the lower-case file and reports true.
  EXPECT_EQ(remove_object(scratch(), upper), true);
  EXPECT_EQ(listing(scratch()), std::vector<std::string>{"objects"});
}

TEST_F(RegistryFilesTest, HashesThatAreNotContentHashesAreRefusedAndTouchNothing) {
  ASSERT_TRUE(create_objects_folder(scratch()));
  ASSERT_TRUE(platform::replace_file(scratch() / "x.json", "outside"));
  ASSERT_TRUE(platform::replace_file(scratch() / "objects" / "x.json", "inside"));
  const std::vector<std::string> before = listing(scratch());
  const std::string hex(64, 'a');
  // Several entries are exactly 64 characters long but hold a slash, a dot or a letter past "f",
  // so the length alone does not let them pass. Each one is refused by every function with the
  // same message.
  const std::string bad[] = {
      "../x",
      "/etc/passwd",
      "../../" + hex.substr(6),
      "a/" + hex.substr(2),
      hex.substr(1),
      hex + "a",
      hex.substr(1) + "g",
      "",
      "x",
      hex.substr(1) + "\n",
      hex.substr(2) + "/.",
      std::string(64, '.'),
  };
  for (const std::string& hash : bad) {
    const std::string text = "invalid content hash \"" + hash + "\"";
    EXPECT_EQ(object_path(scratch(), hash).error().text(), text);
    EXPECT_EQ(object_file_url(scratch(), hash).error().text(), text);
    EXPECT_EQ(store_object(scratch(), hash, "bytes").error().text(), text);
    EXPECT_EQ(read_cached_catalog(scratch(), hash).error().text(), text);
    EXPECT_EQ(remove_object(scratch(), hash).error().text(), text);
  }
  // The listing and the outside file are unchanged, so no refused name reached the file system.
  EXPECT_EQ(listing(scratch()), before);
  EXPECT_EQ(read_file(scratch() / "x.json"), "outside");
}

TEST_F(RegistryFilesTest, ObjectPathsAndUrls) {
  const std::string hash(64, 'f');
  // With an empty folder the object path is relative. Upper-case digits are refused here, unlike
  // in read_cached_catalog.
  EXPECT_EQ(object_path("/reg", hash), fs::path("/reg/objects/" + hash + ".json"));
  EXPECT_EQ(object_path("", hash), fs::path("objects/" + hash + ".json"));
  EXPECT_EQ(object_file_url("/home/u/.velmora", hash), "file:///home/u/.velmora/objects/" + hash + ".json");
  EXPECT_FALSE(object_path("/reg", std::string(64, 'F')));
}

}  // namespace
}  // namespace velmora::registry
