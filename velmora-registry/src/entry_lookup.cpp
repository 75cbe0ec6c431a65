#include "velmora/registry/entry_lookup.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/store.hpp"

namespace velmora::registry {
namespace {

constexpr std::string_view kCatalogType = "application/velmora+json";

std::optional<ResolvedEntry> first_with_identifier(std::vector<ResolvedEntry> entries, std::string_view identifier,
                                                   bool skip_registrations) {
  for (ResolvedEntry& resolved : entries) {
    if (skip_registrations && resolved.source == kRegistrySource) continue;
    if (resolved.entry.identifier.view() == identifier) return std::move(resolved);
  }
  return std::nullopt;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The registered catalog that `scope` names: its name first, then its
// source, entry by entry.
const model::CatalogEntry* find_scope_catalog(const model::Velmora& registry, std::string_view scope) {
  for (const model::CatalogEntry& entry : registry.entries) {
    if (entry.display_name && ascii_iequals(entry.display_name->view(), scope)) return &entry;
    const model::JsonValue* bookkeeping = find_cli_bookkeeping(entry);
    const model::JsonObject* members = bookkeeping ? bookkeeping->if_object() : nullptr;
    const model::JsonValue* source = members ? members->find("sourceUrl") : nullptr;
    if (source && source->is_string() && ascii_iequals(source->as_string(), scope)) return &entry;
  }
  return nullptr;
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

bool is_catalog_entry(const model::CatalogEntry& entry) { return entry.type.view() == kCatalogType; }

std::expected<std::vector<ResolvedEntry>, CliError> resolve_registry_entries(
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
  const model::CatalogEntry* catalog = find_scope_catalog(*registry, scope);
  if (!catalog) {
    return std::unexpected(CliError::catalog_not_found(fmt::format(
        "no catalog matching \"{}\" found. Use `velmora catalog list` to see registered catalogs.", scope)));
  }
  auto resolver = offline_resolver(cache);
  if (!resolver) return std::unexpected(std::move(resolver.error()));
  auto walked = resolve_source_entries(*resolver, *catalog, kRegistrySource);
  auto entries = take_resolver_warnings(std::move(*resolver));
  if (!walked) return std::unexpected(std::move(walked.error()));
  return first_with_identifier(std::move(entries), identifier, false);
}

std::expected<std::vector<ResolvedEntry>, CliError> resolve_entry_catalog(const ResolvedEntry& entry,
                                                                          const std::filesystem::path& cache) {
  auto resolver = offline_resolver(cache);
  if (!resolver) return std::unexpected(std::move(resolver.error()));
  auto walked = resolve_source_entries(*resolver, entry.entry, entry.source);
  auto entries = take_resolver_warnings(std::move(*resolver));
  if (!walked) return std::unexpected(std::move(walked.error()));
  return drop_catalog_entries(std::move(entries));
}

std::vector<const ResolvedEntry*> entries_of_media_type(std::span<const ResolvedEntry> entries,
                                                        std::string_view media_type) {
  std::vector<const ResolvedEntry*> matches;
  for (const ResolvedEntry& entry : entries) {
    if (entry.entry.type.view() == media_type) matches.push_back(&entry);
  }
  return matches;
}

std::expected<ResolvedEntry, CliError> select_entry(ResolvedEntry found,
                                                    const std::optional<std::string>& media_type,
                                                    const std::filesystem::path& cache, SelectionUse use) {
  const std::string identifier(found.entry.identifier.view());
  if (!is_catalog_entry(found.entry)) {
    if (!media_type || *media_type == found.entry.type.view()) return found;
    return std::unexpected(CliError::message(fmt::format(
        "entry \"{}\" has type \"{}\" but --media-type \"{}\" was requested", identifier,
        found.entry.type.view(), *media_type)));
  }
  if (!media_type) {
    if (use == SelectionUse::Show) return found;
    return std::unexpected(CliError::message(fmt::format(
        "\"{}\" refers to a catalog, not a pullable artifact.\n  Use --media-type {} to fetch the catalog JSON "
        "itself, or --media-type <type> to pull the single entry of that type within it.",
        identifier, kCatalogType)));
  }
  if (*media_type == kCatalogType) return found;
  auto children = resolve_entry_catalog(found, cache);
  if (!children) return std::unexpected(std::move(children.error()));
  const auto matches = entries_of_media_type(*children, *media_type);
  if (matches.empty()) {
    return std::unexpected(CliError::entry_not_found(
        fmt::format("no entries of type \"{}\" found in catalog \"{}\"", *media_type, identifier)));
  }
  if (matches.size() > 1) {
    return std::unexpected(CliError::message(
        fmt::format("{} entries of type \"{}\" found in catalog \"{}\"; use --scope to narrow the search",
                    matches.size(), *media_type, identifier)));
  }
  return *matches.front();
}

}  // namespace velmora::registry
