/*
 * Writes a registry folder's files directly instead of building them through the program. add and
 * store queue each catalog text in objects_ and a (source, hash) pair in refs_; add also queues a
 * registration whose url points at the object's path under objects/, named by the SHA-256 of the
 * text. Nothing reaches disk until write(), which emits catalog.json from the registrations,
 * refs.json from the pairs and one file per object, so write must come after the last add or
 * store.
 */
#include "registry_fixture.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

namespace velmora::cli::testing {
namespace {

// Parent folders are created first, and the stream is checked after writing, so a failed open and
// a failed write both throw instead of leaving a partial file behind.
void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

// Escapes only the quote and the backslash, so a"b becomes "a\"b"; every other byte is copied
// unchanged.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// The {:02x} format pads each of the 32 digest bytes to two digits, so the result is always 64
// characters long.
std::string sha256_hex(const std::string& bytes) {
  unsigned char hash[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), hash);
  std::string hex;
  for (unsigned char b : hash) hex += fmt::format("{:02x}", b);
  return hex;
}

// Only ASCII A to Z are lowered and other bytes are left as they are, so names that differ only in
// ASCII case get the same identifier: the first 8 hex digits of the lowered name's hash.
std::string RegistryFolder::identifier_of(const std::string& name) {
  std::string lower = name;
  std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return "urn:velmora:local:" + sha256_hex(lower).substr(0, 8);
}

RegistryFolder& RegistryFolder::add(const std::string& name, const std::string& source, const std::string& catalog) {
  const std::string hash = sha256_hex(catalog);
  objects_.push_back(catalog);
  refs_.emplace_back(source, hash);
  // This path is built the same way write() names the object file, so the registration's url leads
  // to the file written later.
  const std::string object = (std::filesystem::path(folder_) / "objects" / (hash + ".json")).string();
  // entryCount is fixed at 0 whatever the catalog holds; the name and source are escaped, while
  // the identifier, path and hash are inserted raw.
  registrations_.push_back(fmt::format(
      R"({{
      "identifier": "{}",
      "displayName": {},
      "type": "application/velmora+json",
      "url": "file://{}",
      "updatedAt": "2025-01-02T03:04:05+00:00",
      "extensions": {{
        "org.velmora.velmora-cli": {{
          "contentHash": "{}",
          "entryCount": 0,
          "lastUpdated": "2025-01-02T03:04:05+00:00",
          "sourceUrl": {}
        }}
      }}
    }})",
      identifier_of(name), json_string(name), object, hash, json_string(source)));
  return *this;
}

// Records an object and a ref without a registration, so the catalog can be found through
// refs.json by its url but is not listed in catalog.json.
RegistryFolder& RegistryFolder::store(const std::string& url, const std::string& catalog) {
  objects_.push_back(catalog);
  refs_.emplace_back(url, sha256_hex(catalog));
  return *this;
}

void RegistryFolder::write() const {
  std::string entries;
  // The first entry is preceded by a newline and indent and later ones by a comma, so no
  // registrations yields an empty entries array.
  for (const auto& r : registrations_) entries += (entries.empty() ? "\n    " : ",\n    ") + r;
  write_file(std::filesystem::path(folder_) / "catalog.json",
             fmt::format("{{\n  \"specVersion\": \"1.0\",\n  \"host\": {{\n    \"displayName\": \"velmora local "
                         "registry\"\n  }},\n  \"entries\": [{}\n  ]\n}}",
                         entries));
  std::string refs;
  for (const auto& [source, hash] : refs_) {
    refs += fmt::format("{}\n  {}: \"{}\"", refs.empty() ? "" : ",", json_string(source), hash);
  }
  // With no refs the file holds just an empty object.
  write_file(std::filesystem::path(folder_) / "refs.json", refs.empty() ? "{}" : "{" + refs + "\n}");
  // Each object's file name is computed again from its text, and so matches the hash recorded for
  // it in add or store.
  for (const auto& object : objects_) {
    write_file(std::filesystem::path(folder_) / "objects" / (sha256_hex(object) + ".json"), object);
  }
}

}  // namespace velmora::cli::testing
