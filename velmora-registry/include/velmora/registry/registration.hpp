#pragma once

// Registering a catalog: its registry entry built, then, under the
// registry's lock, its bytes stored under their content hash and the entry
// appended to the registry. Under the lock the name is checked again, and
// the source too when the caller asks, against the registry as it is then;
// and the object is stored there, since a catalog remove running meanwhile
// may have deleted a copy stored earlier (by the resolver) as unused.
// catalog add and oci add both register through here and word the
// refusals themselves.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <velmora/model/catalog.hpp>
#include <velmora/model/json_value.hpp>
#include <velmora/registry/registry_error.hpp>
#include <velmora/registry/registry_update.hpp>

namespace velmora::registry {

/// A catalog to register.
struct CatalogRegistration {
  /// `kLocalKind` or `kOciKind`: the kind in the entry's identifier.
  std::string_view kind;
  /// The name given on the command line.
  std::string_view name;
  /// Where the catalog was taken from: its bookkeeping "sourceUrl" and its
  /// key in "refs.json".
  std::string_view source;
  /// The catalog's bytes, stored as they are.
  std::string_view bytes;
  /// The bookkeeping "entryCount".
  std::uint64_t entry_count = 0;
  /// Members added to the bookkeeping object besides the four of every entry.
  model::JsonObject more_bookkeeping;
  /// Whether a source that a registered catalog was taken from is refused.
  bool refuse_registered_source = false;
};

/// Why `register_catalog` registered nothing.
struct RegistrationRefusal {
  enum class Kind : std::uint8_t {
    NameTaken,    ///< a registered catalog has the name (ASCII case ignored)
    SourceTaken,  ///< a registered catalog was taken from the source
    Store,        ///< the registry failed: `error`
  };
  Kind kind = Kind::Store;
  /// SourceTaken: the name of the catalog taken from the source ("?" when
  /// it has none).
  std::string holder;
  /// Store: the registry's error.
  RegistryError error;
};

/// The name of the first of `entries` whose bookkeeping "sourceUrl" matches
/// `source` (ASCII case ignored), "?" when that entry has none; nothing when
/// no entry was taken from `source`.
std::optional<std::string> source_holder(std::span<const model::CatalogEntry> entries, std::string_view source);

/// For a change made under the registry's lock (`update_registry`): stores
/// `bytes` again when their object is gone from the store of `folder`, and
/// maps `source` to their content hash in `state`. Fails as `store_object`.
std::expected<void, RegistryError> keep_stored_catalog(const std::filesystem::path& folder, RegistryState& state,
                                                       std::string_view source, std::string_view bytes);

/// Registers the catalog in the registry of `folder`, whose "objects"
/// folder exists: builds its entry (`new_registry_entry` with the
/// bookkeeping of `set_registry_bookkeeping` and `more_bookkeeping`), then,
/// under the lock, refuses a taken name or (when asked) a taken source,
/// stores the bytes and maps the source to them (`keep_stored_catalog`),
/// and appends the entry. A refusal writes nothing.
std::expected<void, RegistrationRefusal> register_catalog(const std::filesystem::path& folder,
                                                          const CatalogRegistration& registration);

}  // namespace velmora::registry
