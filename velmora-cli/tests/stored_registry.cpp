/*
 * Lays out a registry folder's files by hand, with the same layout as RegistryFolder, for tests
 * that only read a registry. add and store queue catalog texts and (source, hash) pairs, add also
 * queues a registration pointing at the object file named by the hash, and write() puts
 * catalog.json, refs.json and the objects on disk. expect_run runs one command in a RegistryFolder
 * and checks its standard output, error output and exit status separately.
 */
#include "stored_registry.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace velmora::cli::testing {
namespace {

// Both a failed open and a failed write show up on the stream and throw, so a test never goes on
// with a half-written folder.
void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Casting to unsigned char keeps bytes from 0x80 up from reading as negative where char is
    // signed, which would otherwise mark them as control bytes.
    if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Queues the object and its ref under the catalog's hash, and a registration whose url is the
// object file that write() will create.
StoredRegistry& StoredRegistry::add(const std::string& name, const std::string& source, const std::string& catalog) {
  const std::string hash = sha256_hex(catalog);
  objects_.push_back(catalog);
  refs_.emplace_back(source, hash);
  const std::string object = (std::filesystem::path(folder_) / "objects" / (hash + ".json")).string();
  // entryCount is always 0; the name and source go through json_string, while the identifier, path
  // and hash are inserted as they are.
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
      local_urn(name), json_string(name), object, hash, json_string(source)));
  return *this;
}

// No registration is added, so this catalog can only be reached by its url through refs.json.
StoredRegistry& StoredRegistry::store(const std::string& url, const std::string& catalog) {
  objects_.push_back(catalog);
  refs_.emplace_back(url, sha256_hex(catalog));
  return *this;
}

void StoredRegistry::write() const {
  std::string entries;
  // Only the first entry lacks a leading comma; with no registrations the entries array is empty.
  for (const auto& r : registrations_) entries += (entries.empty() ? "\n    " : ",\n    ") + r;
  write_file(std::filesystem::path(folder_) / "catalog.json",
             fmt::format("{{\n  \"specVersion\": \"1.0\",\n  \"host\": {{\n    \"displayName\": \"velmora local "
                         "registry\"\n  }},\n  \"entries\": [{}\n  ]\n}}",
                         entries));
  std::string refs;
  for (const auto& [source, hash] : refs_) {
    refs += fmt::format("{}\n  {}: \"{}\"", refs.empty() ? "" : ",", json_string(source), hash);
  }
  // An empty ref list gives an empty object rather than stray braces and newlines.
  write_file(std::filesystem::path(folder_) / "refs.json", refs.empty() ? "{}" : "{" + refs + "\n}");
  // File names are computed again from each object's text and so agree with the hashes queued
  // earlier.
  for (const auto& object : objects_) {
    write_file(std::filesystem::path(folder_) / "objects" / (sha256_hex(object) + ".json"), object);
  }
}

// The joined arguments are streamed into each failure message, and the three checks are separate,
// so one run reports every output that differs.
void expect_run(const RegistryFolder& folder, const std::vector<std::string>& args, const std::string& out,
                const std::string& err, int status, std::vector<std::pair<std::string, std::string>> env) {
  const ProgramResult result = folder.run(args, std::move(env));
  const std::string shown = fmt::format("{}", fmt::join(args, " "));
  EXPECT_EQ(result.out, out) << shown;
  EXPECT_EQ(result.err, err) << shown;
  EXPECT_EQ(result.status, status) << shown;
}

}  // namespace velmora::cli::testing
