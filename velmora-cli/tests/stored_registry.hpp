#pragma once
// A registry folder written directly in its on-disk form, without running
// catalog add, for the tests of the commands that only read it (search,
// show, pull): registered catalogs from any source with their bookkeeping,
// stored objects and the reference map.

#include <string>
#include <utility>
#include <vector>

#include "catalog/registry_fixture.hpp"

namespace velmora::cli::testing {

class StoredRegistry {
 public:
  /// A registry in `folder` (created with its parents when written).
  explicit StoredRegistry(std::string folder) : folder_(std::move(folder)) {}

  /// Registers `catalog` (its JSON text) under `name`, as taken from `source`.
  StoredRegistry& add(const std::string& name, const std::string& source, const std::string& catalog);
  /// Stores `catalog` as fetched from `url`, so that an offline walk finds a
  /// nested catalog of that url.
  StoredRegistry& store(const std::string& url, const std::string& catalog);
  /// Writes "catalog.json", "refs.json" and the objects.
  void write() const;

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  std::vector<std::string> registrations_;
  std::vector<std::pair<std::string, std::string>> refs_;
  std::vector<std::string> objects_;
};

/// Runs `args` in `folder` and expects these outputs whole and `status`.
void expect_run(const RegistryFolder& folder, const std::vector<std::string>& args, const std::string& out,
                const std::string& err = "", int status = 0, std::vector<std::pair<std::string, std::string>> env = {});

}  // namespace velmora::cli::testing
