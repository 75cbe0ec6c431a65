#include "velmora/registry/entry_lookup.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_files.hpp"

namespace velmora::registry {
namespace {

std::optional<ResolvedEntry> first_with_identifier(std::vector<ResolvedEntry> entries, std::string_view identifier,
                                                   bool skip_registrations) {
  for (ResolvedEntry& resolved : entries) {
    if (skip_registrations && resolved.source() == kRegistrySource) continue;
    if (resolved.entry().identifier.view() == identifier) return std::move(resolved);
  }
  return std::nullopt;
}

LookupResult lookup_in_scope_url(std::string_view identifier, std::string_view scope,
                                 const std::filesystem::path& cache) {
  auto resolver = online_resolver(cache);
  if (!resolver) return std::unexpected(std::move(resolver.error()));
  if (auto fetched = fetch_and_store_catalog(*resolver, scope); !fetched) {
    return std::unexpected(std::move(fetched.error()));
  }
  return first_with_identifier(take_resolver_warnings(std::move(*resolver)), identifier, false);
}

}  // namespace

std::expected<std::vector<ResolvedEntry>, RegistryError> resolve_registry_entries(
    const std::filesystem::path& cache, std::optional<std::string_view> prefix) {
  auto resolver = offline_resolver(cache);
  if (!resolver) return std::unexpected(std::move(resolver.error()));
  if (auto walked = resolve_registry_catalogs(*resolver, prefix); !walked) {
    return std::unexpected(std::move(walked.error()));
  }
  return drop_catalog_entries(take_resolver_warnings(std::move(*resolver)));
}

LookupResult resolve_registry_for_lookup(std::string_view identifier, const std::filesystem::path& cache,
                                         std::optional<std::string_view> prefix) {
  auto resolver = offline_resolver(cache);
  if (!resolver) return std::unexpected(std::move(resolver.error()));
  auto walked = resolve_registry_catalogs(*resolver, prefix);
  auto entries = take_resolver_warnings(std::move(*resolver));
  if (!walked) return std::unexpected(std::move(walked.error()));
  return first_with_identifier(std::move(entries), identifier, prefix.has_value());
}

LookupResult resolve_scope_source(std::string_view identifier, std::string_view scope,
                                  const std::filesystem::path& cache) {
  if (scope.find("://") != std::string_view::npos) return lookup_in_scope_url(identifier, scope, cache);

  auto registry = load_registry(cache);
  if (!registry) return std::unexpected(std::move(registry.error()));
  const auto index = find_by_name_or_url(registry->entries, scope);
  if (!index) {
    return std::unexpected(RegistryError::message(fmt::format(
        "catalog not found: no catalog matching \"{}\" found. Use `velmora catalog list` to see registered catalogs.",
        scope)));
  }
  auto resolver = offline_resolver(cache);
  if (!resolver) return std::unexpected(std::move(resolver.error()));
  auto walked = resolve_source_entries(*resolver, registry->entries[*index], kRegistrySource);
  auto entries = take_resolver_warnings(std::move(*resolver));
  if (!walked) return std::unexpected(std::move(walked.error()));
  return first_with_identifier(std::move(entries), identifier, false);
}

std::expected<std::vector<ResolvedEntry>, RegistryError> resolve_entry_catalog(const ResolvedEntry& entry,
                                                                               const std::filesystem::path& cache) {
  auto resolver = offline_resolver(cache);
  if (!resolver) return std::unexpected(std::move(resolver.error()));
  auto walked = resolve_source_entries(*resolver, entry.entry(), entry.source());
  auto entries = take_resolver_warnings(std::move(*resolver));
  if (!walked) return std::unexpected(std::move(walked.error()));
  return drop_catalog_entries(std::move(entries));
}

std::vector<const ResolvedEntry*> entries_of_media_type(std::span<const ResolvedEntry> entries,
                                                        std::string_view media_type) {
  std::vector<const ResolvedEntry*> matches;
  for (const ResolvedEntry& entry : entries) {
    if (entry.entry().type.view() == media_type) matches.push_back(&entry);
  }
  return matches;
}

std::expected<ResolvedEntry, RegistryError> select_entry(ResolvedEntry found,
                                                         const std::optional<std::string>& media_type,
                                                         const std::filesystem::path& cache, SelectionUse use) {
  const std::string identifier(found.entry().identifier.view());
  if (!is_catalog_entry(found.entry())) {
    if (!media_type || *media_type == found.entry().type.view()) return found;
    return std::unexpected(
        RegistryError::message(fmt::format("entry \"{}\" has type \"{}\" but --media-type \"{}\" was requested",
                                           identifier, found.entry().type.view(), *media_type)));
  }
  if (!media_type) {
    if (use == SelectionUse::Show) return found;
    return std::unexpected(RegistryError::message(fmt::format(
        "\"{}\" refers to a catalog, not a pullable artifact.\n  Use --media-type {} to fetch the catalog JSON "
        "itself, or --media-type <type> to pull the single entry of that type within it.",
        identifier, kCatalogMediaType)));
  }
  if (*media_type == kCatalogMediaType) return found;
  auto children = resolve_entry_catalog(found, cache);
  if (!children) return std::unexpected(std::move(children.error()));
  const auto matches = entries_of_media_type(*children, *media_type);
  if (matches.empty()) {
    return std::unexpected(RegistryError::message(
        fmt::format("entry not found: no entries of type \"{}\" found in catalog \"{}\"", *media_type, identifier)));
  }
  if (matches.size() > 1) {
    return std::unexpected(RegistryError::message(
        fmt::format("{} entries of type \"{}\" found in catalog \"{}\"; use --scope to narrow the search",
                    matches.size(), *media_type, identifier)));
  }
  return *matches.front();
}

}  // namespace velmora::registry
