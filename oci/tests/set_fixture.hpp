#pragma once
// The small catalog of the tests (data/small_catalog.json: trust manifests,
// inline data of several kinds, a URL entry and an entry given twice), its
// artifact set as the pack command prints it, and helpers on both.

#include <fstream>
#include <sstream>
#include <string>

#include <openssl/evp.h>

#include "velmora/model/catalog_reader.hpp"
#include "velmora/oci/pack.hpp"
#include "velmora/oci/record_json.hpp"

namespace velmora::oci::testing {

inline std::string read_test_file(const std::string& name) {
  std::ifstream in(std::string(VELMORA_TEST_DIR) + "/data/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline model::Velmora small_catalog() {
  auto catalog = model::parse_catalog_bytes(read_test_file("small_catalog.json"));
  if (!catalog) throw std::runtime_error(catalog.error().text());
  return std::move(*catalog);
}

// The small catalog's entries `times` over, in one catalog.
inline model::Velmora repeated_small_catalog(std::size_t times) {
  model::Velmora catalog = small_catalog();
  const std::vector<model::CatalogEntry> entries = catalog.entries;
  for (std::size_t i = 1; i < times; ++i) catalog.entries.insert(catalog.entries.end(), entries.begin(), entries.end());
  return catalog;
}

inline OciArtifactSet small_set() {
  auto set = pack_catalog(small_catalog());
  if (!set) throw std::runtime_error(set.error().text());
  return std::move(*set);
}

/// The set written as the pack command writes it, without the final line feed.
inline std::string set_text(const OciArtifactSet& set) {
  std::string out;
  platform::StringSink sink(out);
  (void)write_oci_artifact_set(set, sink);
  return out;
}

/// "sha256:" and the hex SHA-256 of `bytes`, computed with OpenSSL directly.
inline std::string openssl_sha256(std::string_view bytes) {
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), hash, &length, EVP_sha256(), nullptr);
  std::string out = "sha256:";
  char hex[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", hash[i]);
    out += hex;
  }
  return out;
}

inline std::string_view text_of(const Blob& blob) {
  return std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size());
}

inline Blob blob_of(std::string_view text) { return Blob(text.begin(), text.end()); }

}  // namespace velmora::oci::testing
