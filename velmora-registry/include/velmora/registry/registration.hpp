#pragma once

// Registering a catalog and recording new content of a registered one.
//
// Registering: its registry entry built, then, under the registry's lock,
// its bytes stored under their content hash and the entry appended to the
// registry. Under the lock the name is checked again, and the source too
// when the caller asks, against the registry as it is then; and the objects
// are stored there, the catalog's and those of the nested catalogs its walk
// fetched, with their mappings, since a catalog remove running meanwhile
// may have deleted copies stored earlier (by the resolver) as unused. An
// update works the same way on the entry of a registered catalog, and a
// refusal writes nothing at all. catalog add, oci add and catalog update go
// through here and word the refusals themselves.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmora/model/catalog.hpp"
#include "velmora/model/json_value.hpp"
#include "velmora/registry/registry_error.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_update.hpp"
#include "velmora/registry/resolver.hpp"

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
  /// What the walk of its nested catalogs stored and recorded, kept with the
  /// registration (`keep_fetched_objects`); none when nothing was walked.
  const FetchedObjects* fetched = nullptr;
};

/// Why a registration or an update changed nothing.
struct RegistrationRefusal {
  enum class Kind : std::uint8_t {
    NameTaken,      ///< a registered catalog has the name (ASCII case ignored)
    SourceTaken,    ///< a registered catalog was taken from the source
    NotRegistered,  ///< an update: no registered catalog has the name
    Changed,        ///< an update: the catalog of the name is not the one fetched for
    Store,          ///< the registry failed: `error`
  };
  Kind kind = Kind::Store;
  /// SourceTaken: the name of the catalog taken from the source ("?" when
  /// it has none).
  std::string holder;
  /// Store: the registry's error.
  RegistryError error;
};

/// The registry folder, with its "objects" folder created, and the registry
/// as read from it: where a command that registers or updates a catalog
/// starts.
struct OpenedRegistry {
  std::filesystem::path folder;
  LocalRegistry registry;
};

/// Opens the registry folder of `cache_dir` for a change: creates its
/// "objects" folder (`create_objects_folder`) and reads the registry
/// (`load_registry`). Fails with the first of their errors.
std::expected<OpenedRegistry, RegistryError> open_registry_for_change();

/// The name of the first of `entries` whose bookkeeping "sourceUrl" matches
/// `source` (ASCII case ignored), "?" when that entry has none; nothing when
/// no entry was taken from `source`.
std::optional<std::string> source_holder(std::span<const model::CatalogEntry> entries, std::string_view source);

/// `source_holder` of the registry of `folder` as it is now, read without
/// the lock: a check before the slow work of a registration, which checks
/// again under the lock. Fails as `load_registry`.
std::expected<std::optional<std::string>, RegistryError> registered_source_holder(const std::filesystem::path& folder,
                                                                                  std::string_view source);

/// For a change made under the registry's lock (`update_registry`): stores
/// `bytes`, whose content hash is `hash`, again when their object is gone
/// from the store of `folder`, and maps `source` to `hash` in `state`. Fails
/// as `store_object`.
std::expected<void, RegistryError> keep_stored_catalog(const std::filesystem::path& folder, RegistryState& state,
                                                       std::string_view source, const std::string& hash,
                                                       std::string_view bytes);

/// Registers the catalog in the registry of `folder`, whose "objects"
/// folder exists: builds its entry (`new_registry_entry` with the
/// bookkeeping of `set_registry_bookkeeping` and `more_bookkeeping`), then,
/// under the lock, refuses a taken name or (when asked) a taken source,
/// stores the bytes and maps the source to them (`keep_stored_catalog`),
/// keeps what its walk fetched (`keep_fetched_objects`) and appends the
/// entry. A refusal writes nothing.
std::expected<void, RegistrationRefusal> register_catalog(const std::filesystem::path& folder,
                                                          const CatalogRegistration& registration);

/// A fetched catalog once stored: its content hash, the number of artifact
/// entries met by the walk of it and its nested catalogs, and the objects
/// and mappings that the walk stored and recorded, for the change that
/// registers it.
struct StoredCatalog {
  std::string hash;
  std::size_t entry_count = 0;
  FetchedObjects fetched;
};

/// Stores the catalog fetched from `source` and walks its nested catalogs
/// (`store_fetched_catalog`), then prints the walk's warnings
/// (`take_resolver_warnings`). Returns the content hash, the count of
/// artifact entries (`Resolver::artifact_entries`) and what the walk stored;
/// fails as `store_fetched_catalog`, printing nothing. Writes no mapping.
std::expected<StoredCatalog, RegistryError> store_and_count_catalog(Resolver resolver, std::string_view source,
                                                                    std::string_view bytes);

/// catalog add: `store_and_count_catalog`, then `register_catalog` under
/// `name` of kind `kLocalKind` with what the walk stored, a source taken
/// already refused. Returns the count of artifact entries; a failure to
/// store is a Store refusal.
std::expected<std::size_t, RegistrationRefusal> register_fetched_catalog(const std::filesystem::path& folder,
                                                                         Resolver resolver, std::string_view name,
                                                                         std::string_view source,
                                                                         std::string_view bytes);

/// The source of a catalog read from the image layout in `layout_dir` under
/// the tag `ref_name`: "oci+layout:{layout_dir}:{ref_name}".
std::string oci_layout_source(std::string_view layout_dir, std::string_view ref_name);

/// oci add: registers `catalog`, read from the image layout in `layout_dir`
/// under the tag `ref_name`, under `name`: its bytes are this program's own
/// writing of it (`catalog_to_pretty_json`), its source `oci_layout_source`,
/// its kind `kOciKind`, its bookkeeping also "sourceType" "oci",
/// "ociLayoutPath" and "ociRefName"; a source taken already is registered
/// again. Returns the count of the catalog's own artifact entries
/// (`count_artifact_entries_in_catalog`).
std::expected<std::size_t, RegistrationRefusal> register_layout_catalog(const std::filesystem::path& folder,
                                                                        std::string_view name,
                                                                        std::string_view layout_dir,
                                                                        std::string_view ref_name,
                                                                        const model::Velmora& catalog);

/// The registered catalog that a catalog update fetched, as read before the
/// fetch. The catalog registered under `name` is still that one when it
/// has this identifier, this recorded sourceUrl and this recorded
/// contentHash (or none, as before), all compared byte for byte.
struct FetchedRegistration {
  /// The name as given on the command line.
  std::string_view name;
  std::string_view identifier;
  /// The recorded sourceUrl: what was fetched.
  std::string_view source;
  std::optional<std::string_view> content_hash;
};

/// catalog update: records `bytes`, fetched again from the source of
/// `fetched` and stored with `entry_count` artifact entries, as the content
/// of the catalog registered under its name in the registry of `folder`.
/// Under the lock the catalog is looked up again: NotRegistered when none
/// has the name, Changed when it is no longer the one fetched (removed and
/// registered again, or updated, meanwhile); either writes nothing, no
/// mapping either. Otherwise the bytes are kept stored
/// (`keep_stored_catalog`), and so is what the walk of its nested catalogs
/// stored (`keep_fetched_objects` of `walked`), and, unless `bytes` are the
/// content it records already, its entry gets the object's file URL, new
/// bookkeeping (`set_registry_bookkeeping`) and the current time as
/// updatedAt.
std::expected<void, RegistrationRefusal> record_catalog_update(const std::filesystem::path& folder,
                                                               const FetchedRegistration& fetched,
                                                               std::string_view bytes, std::uint64_t entry_count,
                                                               const FetchedObjects& walked);

}  // namespace velmora::registry
