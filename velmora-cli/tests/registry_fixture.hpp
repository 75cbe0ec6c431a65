#pragma once
// A registry folder written directly in its on-disk form, for the tests of
// the commands that read it (search, show, pull): registered catalogs with
// their bookkeeping, stored objects and the reference map.

#include <string>
#include <utility>
#include <vector>

namespace velmora::cli::testing {

/// The 64 lower-case hex digits of the SHA-256 of `bytes`.
std::string sha256_hex(const std::string& bytes);

class RegistryFolder {
 public:
  /// A registry in `folder` (created with its parents when written).
  explicit RegistryFolder(std::string folder) : folder_(std::move(folder)) {}

  /// Registers `catalog` (its JSON text) under `name`, as taken from `source`.
  RegistryFolder& add(const std::string& name, const std::string& source, const std::string& catalog);
  /// Stores `catalog` as fetched from `url`, so that an offline walk finds a
  /// nested catalog of that url.
  RegistryFolder& store(const std::string& url, const std::string& catalog);
  /// Writes "catalog.json", "refs.json" and the objects.
  void write() const;

  /// The registry identifier that `add` gives the name (ASCII names only).
  static std::string identifier_of(const std::string& name);
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::vector<std::string> registrations_;
  std::vector<std::pair<std::string, std::string>> refs_;
  std::vector<std::string> objects_;
};

}  // namespace velmora::cli::testing
