#pragma once
// Catalogs, folders and file trees shared by the layout, signing and
// publishing tests.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "../../../platform/tests/support/folder_tree.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/oci/image_layout.hpp"
#include "velmora/oci/pack.hpp"
#include "velmora/oci/record_json.hpp"

namespace velmora::testing {

/// Three entries: inline data with two trust manifests, a url with one, and
/// inline data without any.
inline constexpr std::string_view kSignedCatalog = R"({
  "specVersion": "1.0",
  "host": {"displayName": "Test host", "identifier": "did:web:host.example"},
  "entries": [
    {
      "identifier": "urn:test:config",
      "displayName": "Config",
      "type": "application/json",
      "data": {"b": 2, "a": [1, "x"]},
      "trustManifests": [
        {"contributor": "did:web:alice.example", "attestations": [{"type": "review"}]},
        {"contributor": "", "provenance": [{"source": "ci"}]}
      ]
    },
    {
      "identifier": "urn:test:dataset",
      "type": "text/csv",
      "url": "https://data.example/set.csv",
      "version": "1",
      "trustManifests": [{"contributor": "did:web:bob.example"}]
    },
    {"identifier": "urn:test:plain", "type": "text/plain", "data": "hello"}
  ]
})";

/// The same host with no entries.
inline constexpr std::string_view kEmptyCatalog = R"({"specVersion": "1.0", "entries": []})";

inline model::Velmora catalog_of(std::string_view text) {
  auto catalog = model::parse_catalog_str(text);
  EXPECT_TRUE(catalog) << (catalog ? "" : catalog.error().text());
  return catalog ? std::move(*catalog) : model::Velmora{};
}

inline oci::OciArtifactSet pack_of(std::string_view text) {
  auto set = oci::pack_catalog(catalog_of(text));
  EXPECT_TRUE(set) << (set ? "" : set.error().text());
  return set ? std::move(*set) : oci::OciArtifactSet{};
}

/// A fresh empty folder for one test, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-oci-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_whole(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

/// Puts `bytes` into the layout in `dir` in place of the blob `digest` that
/// "index.json" lists: stored under their own digest, with every descriptor
/// of "index.json" that named `digest` naming them instead, as a layout
/// writer would make the change. Returns their digest.
inline std::string replace_listed_blob(const std::filesystem::path& dir, const std::string& digest,
                                       std::string_view bytes) {
  auto index = oci::load_image_index_from_slice(read_whole(dir / "index.json"));
  EXPECT_TRUE(index);
  if (!index) return {};
  const std::string replacement = oci::sha256_digest(bytes).value();
  for (oci::OciDescriptor& descriptor : index->manifests) {
    if (descriptor.digest != digest) continue;
    descriptor.digest = replacement;
    descriptor.size = bytes.size();
  }
  EXPECT_TRUE(oci::write_layout_blob(dir, replacement, bytes));
  if (replacement != digest) std::filesystem::remove(dir / oci::layout_blob_path(digest).value());
  write_whole(dir / "index.json", oci::write_layout_index_json(*index));
  return replacement;
}

}  // namespace velmora::testing
