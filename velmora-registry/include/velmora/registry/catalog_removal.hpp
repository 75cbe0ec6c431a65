#pragma once

// Taking a registered catalog out of the registry, with what nothing else
// uses of it.
//
// Under the registry's lock, on the registry as it is then: the catalog's
// entry goes, and so do its stored object and the mappings in "refs.json"
// to that object, unless the registry still uses them. Another registered
// catalog with the same contentHash keeps both as they are. Otherwise the
// remaining registered catalogs are walked offline, as search walks them
// (through their nested catalogs, within the walk's bounds): a mapping to
// the object stays when a walk looks up its source, and the object stays
// while such a mapping names it. The objects and mappings of the removed
// catalog's nested catalogs always stay. The registry's files are written
// before the object is deleted (see registry_update.hpp).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/registry/registry_error.hpp"

namespace velmora::registry {

/// A catalog taken out of the registry.
struct RemovedCatalog {
  /// Its displayName, or "<unnamed>".
  std::string name;
  /// Its recorded contentHash when that names no object: no file was
  /// touched for it.
  std::optional<std::string> unusable_hash;
};

/// Takes out of the registry of `folder` the first registered catalog
/// whose name, or else whose source URL, matches `name_or_url` (ASCII case
/// ignored, entry by entry), as described above. Returns it, or nothing
/// when no registered catalog matches (nothing is written or created).
/// Fails with the registry's errors, and with Io when the object cannot be
/// deleted (the registry's files are written by then).
std::expected<std::optional<RemovedCatalog>, RegistryError> remove_catalog(const std::filesystem::path& folder,
                                                                           std::string_view name_or_url);

}  // namespace velmora::registry
