#pragma once

// Registered catalogs: the registry's entries, their identifiers, the
// program's bookkeeping object in their extensions, and the rules by which
// commands find a registered catalog by name or by source URL.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "velmora/model/catalog.hpp"
#include "velmora/model/json_value.hpp"
#include "velmora/registry/registry_error.hpp"

namespace velmora::registry {

/// The media type of a catalog document: an entry of this type, byte for
/// byte, stands for a catalog.
inline constexpr std::string_view kCatalogMediaType = "application/velmora+json";
/// The extension member that holds the bookkeeping object.
inline constexpr std::string_view kBookkeepingMember = "org.velmora.velmora-cli";
/// The kinds of registered catalog, as they appear in identifiers.
inline constexpr std::string_view kLocalKind = "local";
inline constexpr std::string_view kOciKind = "oci";

/// The bookkeeping members.
inline constexpr std::string_view kSourceUrlMember = "sourceUrl";
inline constexpr std::string_view kContentHashMember = "contentHash";
inline constexpr std::string_view kLastUpdatedMember = "lastUpdated";
inline constexpr std::string_view kEntryCountMember = "entryCount";
inline constexpr std::string_view kOciLayoutPathMember = "ociLayoutPath";
inline constexpr std::string_view kOciRefNameMember = "ociRefName";
inline constexpr std::string_view kSourceTypeMember = "sourceType";

/// "urn:velmora:" + kind + ":" + the first 8 hexadecimal digits of the
/// SHA-256 of the name lower-cased with Unicode's full lower-casing. Names
/// that differ only in letter case (any script) give the same identifier.
/// Fails as `content_hash`.
std::expected<std::string, RegistryError> local_catalog_urn(std::string_view kind, std::string_view name);

/// The time as the registry records it: YYYY-MM-DDTHH:MM:SS in UTC, then
/// "." and 3, 6 or 9 digits when the sub-second part is not zero (as few
/// as express it exactly), then "+00:00".
std::string format_timestamp(std::chrono::system_clock::time_point time);

/// `format_timestamp` of the system clock's current time.
std::string current_timestamp();

/// A new extensions map holding only the bookkeeping member: an object
/// with "contentHash", "entryCount" (unsigned), "lastUpdated" (`time`) and
/// "sourceUrl".
model::JsonObject registry_bookkeeping_at(std::string_view source_url, std::string_view content_hash,
                                          std::uint64_t entry_count, std::chrono::system_clock::time_point time);

/// `registry_bookkeeping_at` the current time (the clock read once).
model::JsonObject set_registry_bookkeeping(std::string_view source_url, std::string_view content_hash,
                                           std::uint64_t entry_count);

/// The registry entry of a catalog registered under `name` of `kind`:
/// identifier `local_catalog_urn(kind, name)`, displayName `name`, the
/// catalog media type, `url`, updatedAt the current time and `extensions`.
/// Fails as `local_catalog_urn`.
std::expected<model::CatalogEntry, RegistryError> new_registry_entry(std::string_view kind, std::string_view name,
                                                                     std::string_view url,
                                                                     model::JsonObject extensions);

/// The value stored under the bookkeeping member of the entry's extensions
/// (the name compared byte for byte), or nullptr.
const model::JsonValue* find_cli_bookkeeping(const model::CatalogEntry& entry);

/// The members of an entry's bookkeeping that have their expected JSON
/// type; a member of another type counts as absent. The views point into
/// the entry.
struct RegistryBookkeeping {
  std::optional<std::string_view> source_url;
  std::optional<std::string_view> content_hash;
  std::optional<std::string_view> last_updated;
  /// A non-negative integer only.
  std::optional<std::uint64_t> entry_count;
  std::optional<std::string_view> oci_layout_path;
  std::optional<std::string_view> oci_ref_name;
  std::optional<std::string_view> source_type;
};

/// The entry's bookkeeping read under the rules above; nothing when the
/// entry has no bookkeeping member or it is not an object.
std::optional<RegistryBookkeeping> read_registry_bookkeeping(const model::CatalogEntry& entry);

/// Whether the entry's type is the catalog media type, byte for byte.
bool is_catalog_entry(const model::CatalogEntry& entry);

/// The number of the catalog's own entries that are not catalogs.
std::size_t count_artifact_entries_in_catalog(const model::Velmora& catalog);

/// The bookkeeping "contentHash" texts of the entries, as found (not checked).
std::set<std::string> referenced_content_hashes(std::span<const model::CatalogEntry> entries);

/// Whether the entry has a displayName equal to `name` ignoring ASCII case.
bool name_matches(const model::CatalogEntry& entry, std::string_view name);

/// Whether the entry's bookkeeping "sourceUrl" is a string equal to `url`
/// ignoring ASCII case.
bool url_matches(const model::CatalogEntry& entry, std::string_view url);

/// The index of the first entry whose name matches, or nothing.
std::optional<std::size_t> find_by_name(std::span<const model::CatalogEntry> entries, std::string_view name);

/// The index of the first entry whose source URL matches, or nothing.
std::optional<std::size_t> find_by_url(std::span<const model::CatalogEntry> entries, std::string_view url);

/// The index of the first entry that matches `text` by name or else by
/// source URL, entry by entry, or nothing.
std::optional<std::size_t> find_by_name_or_url(std::span<const model::CatalogEntry> entries, std::string_view text);

}  // namespace velmora::registry
