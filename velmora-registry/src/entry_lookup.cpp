/*
 * Looks up catalog entries in the local registry: each lookup builds a resolver over the cache
 * folder, sets its gathering filter, walks one or more catalogs, and then takes the gathered
 * entries out through take_resolver_warnings, returning them unless the walk failed. Only a scope
 * given as a URL goes through an online resolver that fetches and stores the catalog. select_entry
 * then turns one found entry into the one to use for an optional media type, walking a catalog
 * entry's children when a specific type is asked for.
 */
#include "velmora/registry/entry_lookup.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velmora/discover/shown_url.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_files.hpp"

namespace velmora::registry {
namespace {

// Gathers the first entry with `identifier` alone (the registrations too
// when `registrations`).
void gather_first_with_identifier(Resolver& resolver, std::string_view identifier, bool registrations) {
  // Matches on the exact identifier text and stops after one match. The lambda holds the caller's
  // view, so the gathering is only good while that text lives.
  resolver.gathering = Gathering{
      .keeps = [identifier](const model::CatalogEntry& entry) { return entry.identifier.view() == identifier; },
      .registrations = registrations,
      .at_most = 1};
}

// Gathers the artifact entries that `keeps` takes, at most `at_most`.
void gather_artifacts(Resolver& resolver, const EntryFilter& keeps, std::size_t at_most) {
  resolver.gathering = Gathering{.keeps =
                                     [keeps](const model::CatalogEntry& entry) {
                                       // Catalog entries are never gathered here, and an empty
                                       // keeps filter lets every artifact entry through.
                                       return !is_catalog_entry(entry) && (!keeps || keeps(entry));
                                     },
                                 .registrations = true,
                                 .at_most = at_most};
}

// The one entry gathered, if any.
std::optional<ResolvedEntry> first_gathered(std::vector<ResolvedEntry> entries) {
  // An empty walk yields no entry rather than an error. Taking the vector by value lets the front
  // entry be moved out.
  if (entries.empty()) return std::nullopt;
  return std::move(entries.front());
}

LookupResult lookup_in_scope_url(std::string_view identifier, std::string_view scope,
                                 const std::filesystem::path& cache) {
  // The scope here is a URL, so its catalog is fetched and stored rather than found in the cache
  // listing.
  auto resolver = online_resolver(cache);
  if (!resolver) return std::unexpected(std::move(resolver.error()));
  gather_first_with_identifier(*resolver, identifier, true);
  if (auto fetched = fetch_and_store_catalog(*resolver, scope); !fetched) {
    return std::unexpected(std::move(fetched.error()));
  }
  return first_gathered(take_resolver_warnings(std::move(*resolver)));
}

}  // namespace

// Walks the registry's catalogs, narrowed by prefix when one is given, and gathers up to at_most
// artifact entries. On a failed walk the gathered entries are dropped and only the error comes
// back.
std::expected<std::vector<ResolvedEntry>, RegistryError> resolve_registry_entries(
    const std::filesystem::path& cache, std::optional<std::string_view> prefix, const EntryFilter& keeps,
    std::size_t at_most) {
  auto resolver = offline_resolver(cache);
  if (!resolver) return std::unexpected(std::move(resolver.error()));
  gather_artifacts(*resolver, keeps, at_most);
  if (auto walked = resolve_registry_catalogs(*resolver, prefix); !walked) {
    return std::unexpected(std::move(walked.error()));
  }
  return take_resolver_warnings(std::move(*resolver));
}

LookupResult resolve_registry_for_lookup(std::string_view identifier, const std::filesystem::path& cache,
                                         std::optional<std::string_view> prefix) {
  auto resolver = offline_resolver(cache);
  if (!resolver) return std::unexpected(std::move(resolver.error()));
  // With a prefix, the registrations themselves are passed over.
  gather_first_with_identifier(*resolver, identifier, !prefix.has_value());
  auto walked = resolve_registry_catalogs(*resolver, prefix);
  // The resolver is consumed before the walk result is checked, so a failed walk still returns its
  // error and discards what was gathered.
  auto entries = take_resolver_warnings(std::move(*resolver));
  if (!walked) return std::unexpected(std::move(walked.error()));
  return first_gathered(std::move(entries));
}

LookupResult resolve_scope_source(std::string_view identifier, std::string_view scope,
                                  const std::filesystem::path& cache) {
  // A scope holding "://" is looked up online as a URL. Any other scope must match a registered
  // catalog's name or URL in the listing, and no match is an error naming the scope.
  if (scope.find("://") != std::string_view::npos) return lookup_in_scope_url(identifier, scope, cache);

  auto resolver = offline_resolver(cache);
  if (!resolver) return std::unexpected(std::move(resolver.error()));
  // Held by the resolver, so that its walk looks at the listing as read
  // when an object is missing (`resolve_source_entries`).
  auto registry = read_listing(*resolver);
  if (!registry) return std::unexpected(std::move(registry.error()));
  const auto index = find_by_name_or_url((*registry)->entries, scope);
  if (!index) {
    return std::unexpected(RegistryError::message(fmt::format(
        "catalog not found: no catalog matching \"{}\" found. Use `velmora catalog list` to see registered catalogs.",
        discover::shown_source(scope))));
  }
  gather_first_with_identifier(*resolver, identifier, true);
  // Only that one catalog is walked, placed as coming from the registry source, with its
  // registrations gathered too.
  auto walked = resolve_source_entries(*resolver, (*registry)->entries[*index], place_of_source(kRegistrySource));
  auto entries = take_resolver_warnings(std::move(*resolver));
  if (!walked) return std::unexpected(std::move(walked.error()));
  return first_gathered(std::move(entries));
}

std::expected<std::vector<ResolvedEntry>, RegistryError> resolve_entry_catalog(const ResolvedEntry& entry,
                                                                               const std::filesystem::path& cache,
                                                                               const EntryFilter& keeps) {
  auto resolver = offline_resolver(cache);
  if (!resolver) return std::unexpected(std::move(resolver.error()));
  // There is no limit here: every artifact the filter keeps in this entry's catalog is returned.
  gather_artifacts(*resolver, keeps, std::numeric_limits<std::size_t>::max());
  auto walked = resolve_source_entries(*resolver, entry.entry(), entry.place());
  auto entries = take_resolver_warnings(std::move(*resolver));
  if (!walked) return std::unexpected(std::move(walked.error()));
  return entries;
}

// The pointers point into entries and stay valid only while that storage lives. Types are compared
// as exact text.
std::vector<const ResolvedEntry*> entries_of_media_type(std::span<const ResolvedEntry> entries,
                                                        std::string_view media_type) {
  std::vector<const ResolvedEntry*> matches;
  for (const ResolvedEntry& entry : entries) {
    if (entry.entry().type.view() == media_type) matches.push_back(&entry);
  }
  return matches;
}

// A plain artifact passes when no media type is asked for or its type matches. A catalog passes as
// itself for Show use with no media type, or when the catalog media type is asked for. For any
// other type, exactly one child of that type must exist in the catalog.
std::expected<ResolvedEntry, RegistryError> select_entry(ResolvedEntry found,
                                                         const std::optional<std::string>& media_type,
                                                         const std::filesystem::path& cache, SelectionUse use) {
  const std::string identifier(found.entry().identifier.view());
  if (!is_catalog_entry(found.entry())) {
    if (!media_type || *media_type == found.entry().type.view()) return found;
    return std::unexpected(
        RegistryError::message(fmt::format("entry \"{}\" has type \"{}\" but --media-type \"{}\" was requested",
                                           identifier, found.entry().type.view(), platform::shown_url(*media_type))));
  }
  if (!media_type) {
    // Without a media type a catalog can only be shown; any other use is refused with a hint
    // naming kCatalogMediaType.
    if (use == SelectionUse::Show) return found;
    return std::unexpected(RegistryError::message(fmt::format(
        "\"{}\" refers to a catalog, not a pullable artifact.\n  Use --media-type {} to fetch the catalog JSON "
        "itself, or --media-type <type> to pull the single entry of that type within it.",
        identifier, kCatalogMediaType)));
  }
  if (*media_type == kCatalogMediaType) return found;
  auto children = resolve_entry_catalog(
      found, cache, [&](const model::CatalogEntry& entry) { return entry.type.view() == *media_type; });
  if (!children) return std::unexpected(std::move(children.error()));
  const auto matches = entries_of_media_type(*children, *media_type);
  if (matches.empty()) {
    return std::unexpected(
        RegistryError::message(fmt::format("entry not found: no entries of type \"{}\" found in catalog \"{}\"",
                                           platform::shown_url(*media_type), identifier)));
  }
  // Two matching children, for example, are refused with a count of 2 and a hint to narrow the
  // search with --scope, rather than one of them being picked.
  if (matches.size() > 1) {
    return std::unexpected(RegistryError::message(
        fmt::format("{} entries of type \"{}\" found in catalog \"{}\"; use --scope to narrow the search",
                    matches.size(), platform::shown_url(*media_type), identifier)));
  }
  // The chosen child is copied out before children, which the pointer refers into, goes away.
  return *matches.front();
}

}  // namespace velmora::registry
