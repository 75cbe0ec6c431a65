#pragma once

// Reading and writing the registry's files: "catalog.json", "refs.json" and
// the stored objects.
//
// Every file is written whole to a temporary file in its folder, flushed
// and renamed over the old one: a reader sees the old file or the new one,
// never a part. Every file is read as a regular file: a symbolic link is
// never followed and a FIFO, socket or device is refused ("'{path}' is a
// symbolic link", "'{path}' is not a regular file") rather than waited on.
// Readers take no lock. Commands that change "catalog.json"
// or "refs.json" do so through `update_registry` (registry_update.hpp),
// which re-reads them under the registry's lock; the writers below are its
// building blocks. "catalog.json" and "refs.json" end with their closing
// brace, without a line feed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/model/catalog.hpp"
#include "velmora/model/json_error.hpp"
#include "velmora/platform/fs.hpp"
#include "velmora/registry/registry_error.hpp"

namespace velmora::registry {

/// The registry document: a catalog whose entries are the registered catalogs.
using LocalRegistry = model::Velmora;

/// Source text -> content hash of what was last stored for it. One value per
/// key; storing a key again replaces its value. Written in name order,
/// although no reader relies on an order.
using RefsMap = std::map<std::string, std::string>;

/// The display name of the host of a new registry.
inline constexpr std::string_view kRegistryDisplayName = "velmora local registry";

/// The registry before anything is registered: specVersion "1.0", a host
/// named "velmora local registry", no entries.
LocalRegistry new_registry();

/// Returns the registry read from "catalog.json" in `folder`, or
/// `new_registry()` when the file's metadata cannot be read (as a rule
/// because it does not exist). Fails with Io when the file cannot be read
/// and with Json when it is not one catalog document followed only by
/// whitespace.
std::expected<LocalRegistry, RegistryError> load_registry(const std::filesystem::path& folder);

/// The catalog as the registry file holds it: indented with two spaces,
/// without a final line feed.
std::string catalog_to_pretty_json(const model::Velmora& catalog);

/// What tells one version of a file that is replaced whole ("catalog.json",
/// "refs.json") from another: the file's identity, size and times.
struct FileVersion {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};

/// The version of "catalog.json" in `folder` now; nothing when its metadata
/// cannot be read.
std::optional<FileVersion> listing_version(const std::filesystem::path& folder);

/// The version of "refs.json" in `folder` now; nothing when its metadata
/// cannot be read.
std::optional<FileVersion> refs_version(const std::filesystem::path& folder);

/// The versions of the registry's two files: every change of the registry
/// replaces one of them or both (and deletes objects only after).
struct RegistryVersion {
  std::optional<FileVersion> listing;
  std::optional<FileVersion> refs;
  friend bool operator==(const RegistryVersion&, const RegistryVersion&) = default;
};

/// The versions of "catalog.json" and "refs.json" in `folder` now.
RegistryVersion registry_version(const std::filesystem::path& folder);

/// Replaces "catalog.json" in `folder` with `registry`. Fails with Io.
std::expected<void, RegistryError> save_registry(const std::filesystem::path& folder, const LocalRegistry& registry);

/// Reads one JSON object whose member values are all strings; a repeated
/// name keeps its last value; only whitespace may follow.
std::expected<RefsMap, model::JsonError> load_string_map_from_slice(std::string_view bytes);

/// Returns the map in the file at `path`, or an empty map when the file's
/// metadata cannot be read. Fails with Io or Json.
std::expected<RefsMap, RegistryError> read_refs_file(const std::filesystem::path& path);

/// `read_refs_file` of "refs.json" in `folder`.
std::expected<RefsMap, RegistryError> read_refs(const std::filesystem::path& folder);

/// The map as "refs.json" holds it: "{", per member a line feed, two spaces,
/// the quoted key, ": " and the quoted value, members separated by ",";
/// then a line feed and "}". An empty map is "{}".
std::string refs_to_json(const RefsMap& refs);

/// Replaces the file at `path` with the map. Fails with Io.
std::expected<void, RegistryError> write_refs_file(const std::filesystem::path& path, const RefsMap& refs);

/// `write_refs_file` of "refs.json" in `folder`.
std::expected<void, RegistryError> write_refs(const std::filesystem::path& folder, const RefsMap& refs);

/// Stores `bytes` as the object `hash` unless something already exists
/// there (an existing object is never rewritten or compared). The "objects"
/// folder must exist (`create_objects_folder`). Fails with Message for a
/// hash that is not a content hash, with Io when writing fails, leaving no
/// object behind, and with Io when what exists there is no regular file.
std::expected<void, RegistryError> store_object(const std::filesystem::path& folder, std::string_view hash,
                                                std::string_view bytes);

/// Returns the stored bytes of the object `hash`, unparsed. A hash of 64
/// hexadecimal digits in either letter case names the object of its
/// lower-case form. Fails with Message "invalid content hash \"{}\"" for any
/// other text and "cannot read cached catalog {}: {}" (the hash as given and
/// the system's text) when the object cannot be read.
std::expected<std::string, RegistryError> read_cached_catalog(const std::filesystem::path& folder,
                                                              std::string_view hash);

/// The first bytes of the object `hash`, at most `limit` of them, and
/// whether it holds more (one byte past them tells); fails as
/// `read_cached_catalog` does.
std::expected<platform::BoundedRead, RegistryError> read_cached_catalog_at_most(const std::filesystem::path& folder,
                                                                                std::string_view hash,
                                                                                std::size_t limit);

/// Whether nothing is stored at the path of the object `hash` (a hash as
/// `read_cached_catalog` takes it); false for a text that names no object.
bool is_object_missing(const std::filesystem::path& folder, std::string_view hash);

/// Deletes the object `hash` (64 hexadecimal digits in either letter case,
/// as `read_cached_catalog`). Returns whether there was one. Fails with
/// Message "invalid content hash \"{}\"" for any other text (nothing is
/// touched) and with Io when deleting fails.
std::expected<bool, RegistryError> remove_object(const std::filesystem::path& folder, std::string_view hash);

}  // namespace velmora::registry
