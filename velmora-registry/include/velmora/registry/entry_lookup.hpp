#pragma once
// Finding entries of the registered catalogs: the flat list of their
// artifacts (for search), one entry by identifier in every registered
// catalog, in one named by a scope, or in a catalog fetched from a scope URL
// (for show and pull), and the selection by which a catalog entry and a
// media type stand for one artifact inside it.
//
// Every list is in the resolver's walk order, and "first" means first in
// it. Identifiers and media types compare byte for byte. Lookups in the
// registry read the object store only; a scope URL is fetched, and what it
// fetches is stored as every online walk stores it. The walks gather only
// the entries asked for (`Gathering`): what a lookup holds is what it
// found, not every entry it met. Nothing here prints but the resolver's
// warnings.

#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_error.hpp"
#include "velmora/registry/resolver.hpp"

namespace velmora::registry {

/// The outcome of a lookup: the first entry found, nothing, or an error.
using LookupResult = std::expected<std::optional<ResolvedEntry>, RegistryError>;

/// Whether a selected entry will be shown or pulled: only showing takes a
/// catalog entry itself when no media type is asked for.
enum class SelectionUse { Show, Pull };

/// Which artifact entries a search keeps: every one when empty.
using EntryFilter = std::function<bool(const model::CatalogEntry&)>;

/// The first `at_most` artifact entries that `keeps` takes, of every
/// registered catalog (those whose identifier begins with `prefix`, when
/// given) and of their nested catalogs, offline. Fails when the registry or
/// the reference map cannot be read.
std::expected<std::vector<ResolvedEntry>, RegistryError> resolve_registry_entries(
    const std::filesystem::path& cache, std::optional<std::string_view> prefix, const EntryFilter& keeps = {},
    std::size_t at_most = std::numeric_limits<std::size_t>::max());

/// The first entry with `identifier` among the registered catalogs and
/// everything below them, the registrations themselves included, offline.
/// With a `prefix`, only catalogs whose identifier begins with it are
/// walked and the registrations are passed over.
LookupResult resolve_registry_for_lookup(std::string_view identifier, const std::filesystem::path& cache,
                                         std::optional<std::string_view> prefix);

/// The first entry with `identifier` within `scope`: a text holding "://"
/// is a catalog URL, fetched and stored; any other text names a registered
/// catalog by its name or its source (ASCII case ignored, the first match
/// in registry order), walked offline without the registration itself.
/// Fails with "catalog not found: no catalog matching \"{scope}\" found. Use
/// `velmora catalog list` to see registered catalogs." when none matches.
LookupResult resolve_scope_source(std::string_view identifier, std::string_view scope,
                                  const std::filesystem::path& cache);

/// The artifact entries that `keeps` takes inside the catalog-typed `entry`
/// and its nested catalogs, offline; `entry` itself is not among them.
/// Fails with the error of reading that catalog (such as "{url} is not in
/// the local cache; run `velmora catalog update`").
std::expected<std::vector<ResolvedEntry>, RegistryError> resolve_entry_catalog(const ResolvedEntry& entry,
                                                                               const std::filesystem::path& cache,
                                                                               const EntryFilter& keeps = {});

/// The entries of `entries` whose type is `media_type`, in order.
std::vector<const ResolvedEntry*> entries_of_media_type(std::span<const ResolvedEntry> entries,
                                                        std::string_view media_type);

/// The entry that `found` and the requested `media_type` stand for: a plain
/// entry itself when no type or its own type is asked for; a catalog entry
/// itself for the catalog media type (and, when shown, for no type); else
/// the one artifact of that type below the catalog. Fails with the texts of
/// a refused catalog pull, a type mismatch, or none or several artifacts of
/// the type.
std::expected<ResolvedEntry, RegistryError> select_entry(ResolvedEntry found,
                                                         const std::optional<std::string>& media_type,
                                                         const std::filesystem::path& cache, SelectionUse use);

}  // namespace velmora::registry
