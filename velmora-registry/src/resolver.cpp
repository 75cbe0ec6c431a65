#include "velmora/registry/resolver.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "velmora/discover/location.hpp"
#include "velmora/discover/shown_url.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/json_writer.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_folder.hpp"
#include "velmora/registry/registry_update.hpp"
#include "velmora/registry/warning.hpp"

namespace velmora::registry {
namespace {

// The stored object of a registered catalog, walked under its source URL.
std::expected<NestedCatalogBytes, RegistryError> registered_catalog_bytes(const Resolver& resolver,
                                                                          const model::CatalogEntry& entry) {
  const std::optional<RegistryBookkeeping> bookkeeping = read_registry_bookkeeping(entry);
  if (find_cli_bookkeeping(entry) == nullptr) {
    return std::unexpected(RegistryError::message("registry entry has no bookkeeping"));
  }
  if (!bookkeeping || !bookkeeping->content_hash || !bookkeeping->source_url) {
    return std::unexpected(RegistryError::message("registry entry is incomplete"));
  }
  auto bytes = read_cached_catalog(resolver.cache, *bookkeeping->content_hash);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return NestedCatalogBytes{std::move(*bytes), std::string(*bookkeeping->source_url)};
}

// Whether a catalog at `parent_source` may load one from `url`: https
// always, file URLs only from a catalog that is itself a local file.
// Walks `catalog` under `source` with `source` pushed on the visiting stack.
void walk_visiting(Resolver& resolver, const model::Velmora& catalog, const std::string& source, std::size_t depth) {
  resolver.visiting.push_back(source);
  walk_nested_catalogs(resolver, catalog, source, depth);
  resolver.visiting.pop_back();
}

// The document at a nested catalog's location, not yet loaded in this
// resolver: from the object store offline; online fetched, checked to be a
// catalog and stored.
std::expected<std::string, RegistryError> load_nested_location(Resolver& resolver, const std::string& url) {
  if (!resolver.client) {
    auto found = resolver.refs.find(url);
    if (found == resolver.refs.end()) {
      return std::unexpected(RegistryError::message(
          fmt::format("{} is not in the local cache; run `velmora catalog update`", discover::shown_url(url))));
    }
    resolver.looked_up.insert(url);
    return read_cached_catalog(resolver.cache, found->second);
  }
  // A catalog names this file: a FIFO or a device there is refused.
  auto bytes = resolver.read_location(url, discover::LocalFile::Regular);
  if (!bytes) return std::unexpected(from_location_error(bytes.error()));
  if (auto catalog = model::load_catalog_from_slice(*bytes); !catalog) {
    return std::unexpected(RegistryError::json(catalog.error()));
  }
  if (auto hash = store_catalog_object(resolver, url, *bytes); !hash) return std::unexpected(std::move(hash.error()));
  return std::move(*bytes);
}

// Stops the walk below the current top catalog at `entry` of the catalog
// at `source`, which would take it past its `limit`, with the one warning.
void cut_walk(Resolver& resolver, const model::CatalogEntry& entry, std::string_view source, std::string_view limit) {
  resolver.spent.cut = true;
  resolver.warnings.push_back(
      fmt::format("skipping nested catalog \"{}\" of {} and every later one: the walk reached its limit of {}",
                  entry.identifier.view(), discover::shown_url(source), limit));
}

// Whether the walk may try to load the nested catalog behind `entry` of the
// catalog at `source`; counts it when it may.
bool may_load_another(Resolver& resolver, const model::CatalogEntry& entry, std::string_view source) {
  if (resolver.spent.nested_walks == resolver.bounds.nested_walks) {
    cut_walk(resolver, entry, source, fmt::format("{} nested catalogs", resolver.bounds.nested_walks));
    return false;
  }
  ++resolver.spent.nested_walks;
  return true;
}

// Whether the walk may gather the `count` entries of the nested catalog
// behind `entry` of the catalog at `source`; counts them when it may.
bool may_gather(Resolver& resolver, std::size_t count, const model::CatalogEntry& entry, std::string_view source) {
  if (count > resolver.bounds.nested_entries - resolver.spent.nested_entries) {
    cut_walk(resolver, entry, source, fmt::format("{} nested entries", resolver.bounds.nested_entries));
    return false;
  }
  resolver.spent.nested_entries += count;
  return true;
}

// Loads and walks the nested catalog behind one catalog-typed entry, within
// the bounds of the current top catalog's walk when `bounded`; returns what
// makes it a warning.
std::optional<RegistryError> descend(Resolver& resolver, const model::CatalogEntry& entry, std::string_view source,
                                     std::size_t child_depth, bool bounded) {
  auto nested = resolve_nested_entry(resolver, entry, source);
  if (!nested) return std::move(nested.error());
  auto parsed = parse_nested_catalog(std::move(*nested));
  if (!parsed) return std::move(parsed.error());
  if (!*parsed) return std::nullopt;
  if (bounded && !may_gather(resolver, (*parsed)->catalog.entries.size(), entry, source)) return std::nullopt;
  walk_visiting(resolver, (*parsed)->catalog, (*parsed)->source, child_depth);
  return std::nullopt;
}

// The walk of `walk_nested_catalogs` over the entries of one catalog.
void walk_entries(Resolver& resolver, const model::Velmora& catalog, std::string_view source, std::size_t depth,
                  bool is_registry) {
  const bool may_descend = depth < model::kMaxNestingDepth || is_registry;
  const std::size_t child_depth = is_registry ? 0 : depth + 1;
  for (const model::CatalogEntry& entry : catalog.entries) {
    resolver.resolved.push_back(ResolvedEntry{entry, std::string(source)});
    if (!is_catalog_entry(entry)) continue;
    std::optional<RegistryError> problem;
    if (is_registry) {
      // The registered catalogs are top catalogs: they are always walked.
      problem = descend(resolver, entry, source, child_depth, false);
    } else if (resolver.spent.cut) {
      continue;
    } else if (!may_descend) {
      // The first one is named; the others are counted.
      if (resolver.spent.too_deep++ > 0) continue;
      problem = RegistryError::message(fmt::format("maximum nesting depth ({}) exceeded", model::kMaxNestingDepth));
    } else if (may_load_another(resolver, entry, source)) {
      problem = descend(resolver, entry, source, child_depth, true);
    }
    if (problem) {
      resolver.warnings.push_back(
          fmt::format("skipping nested catalog \"{}\": {}", entry.identifier.view(), problem->text()));
    }
  }
}

// Walks a top catalog within bounds of its own, then counts the entries
// below the deepest level that it passed over without a warning each.
void walk_top_catalog(Resolver& resolver, const model::Velmora& catalog, std::string_view source) {
  const WalkSpent outer = std::exchange(resolver.spent, WalkSpent{});
  walk_entries(resolver, catalog, source, 0, false);
  if (resolver.spent.too_deep > 1) {
    const std::size_t more = resolver.spent.too_deep - 1;
    resolver.warnings.push_back(
        fmt::format("skipping {} more nested catalog{} below {}: maximum nesting depth ({}) exceeded", more,
                    more == 1 ? "" : "s", discover::shown_url(source), model::kMaxNestingDepth));
  }
  resolver.spent = outer;
}

}  // namespace

RegistryError from_location_error(const discover::LocationError& error) {
  if (error.kind == discover::LocationError::Kind::Io) return RegistryError{RegistryError::Kind::Io, error.text()};
  return RegistryError::message(error.text());
}

std::expected<Resolver, RegistryError> online_resolver(const std::filesystem::path& cache) {
  if (auto created = create_objects_folder(cache); !created) return std::unexpected(std::move(created.error()));
  auto refs = read_refs(cache);
  if (!refs) return std::unexpected(std::move(refs.error()));
  Resolver resolver;
  resolver.client = discover::build_http_client();
  resolver.cache = cache;
  resolver.refs = std::move(*refs);
  resolver.read_location = [client = *resolver.client](std::string_view location, discover::LocalFile file) {
    return discover::read_location_capped(location, client, file);
  };
  return resolver;
}

std::expected<Resolver, RegistryError> offline_resolver(const std::filesystem::path& cache) {
  auto refs = read_refs(cache);
  if (!refs) return std::unexpected(std::move(refs.error()));
  Resolver resolver;
  resolver.cache = cache;
  resolver.refs = std::move(*refs);
  return resolver;
}

std::expected<std::string, RegistryError> read_catalog_location(Resolver& resolver, std::string_view url) {
  if (!resolver.client) {
    // A programming error: every caller makes an online resolver just before.
    std::fputs("fetch needs an online resolver\n", stderr);
    std::abort();
  }
  // The user gave this location: a FIFO or /dev/stdin is read as `cat` would.
  auto bytes = resolver.read_location(url, discover::LocalFile::Any);
  if (!bytes) {
    RegistryError error = from_location_error(bytes.error());
    // A local file's error is the system's text alone.
    if (error.kind == RegistryError::Kind::Io && url.starts_with("file://")) {
      error.detail = fmt::format("cannot read {}: {}", discover::shown_url(url), error.detail);
    }
    return std::unexpected(std::move(error));
  }
  return std::move(*bytes);
}

std::expected<std::string, RegistryError> fetch_and_store_catalog(Resolver& resolver, std::string_view url) {
  auto bytes = read_catalog_location(resolver, url);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return store_fetched_catalog(resolver, url, *bytes);
}

std::expected<std::string, RegistryError> store_fetched_catalog(Resolver& resolver, std::string_view source,
                                                                std::string_view bytes) {
  auto catalog = model::load_catalog_from_slice(bytes);
  if (!catalog) return std::unexpected(RegistryError::json(catalog.error()));
  auto hash = store_catalog_object(resolver, source, bytes);
  if (!hash) return hash;
  walk_visiting(resolver, *catalog, std::string(source), 0);
  // Merged into the map as it is on disk now, under the registry's lock:
  // mappings that other commands recorded meanwhile stay.
  if (auto written = record_refs(resolver.cache, resolver.recorded); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return hash;
}

std::expected<std::string, RegistryError> store_catalog_object(Resolver& resolver, std::string_view source,
                                                               std::string_view bytes) {
  auto hash = content_hash(bytes);
  if (!hash) return hash;
  if (auto stored = store_object(resolver.cache, *hash, bytes); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  resolver.refs.insert_or_assign(std::string(source), *hash);
  resolver.recorded.insert_or_assign(std::string(source), *hash);
  return hash;
}

std::expected<void, RegistryError> check_may_load(std::string_view url, std::string_view parent_source) {
  if (url.starts_with("https://") || (url.starts_with("file://") && parent_source.starts_with("file://"))) return {};
  return std::unexpected(RegistryError::message(
      fmt::format("{} may not be loaded from {}", discover::shown_url(url), discover::shown_url(parent_source))));
}

std::expected<std::optional<NestedCatalogBytes>, RegistryError> resolve_nested_entry(Resolver& resolver,
                                                                                     const model::CatalogEntry& entry,
                                                                                     std::string_view parent_source) {
  if (parent_source == kRegistrySource) return registered_catalog_bytes(resolver, entry);
  if (entry.data) {
    return NestedCatalogBytes{model::to_json(*entry.data, model::JsonLayout::Compact), std::string(parent_source)};
  }
  if (!entry.url) return std::nullopt;

  auto resolved = discover::resolve_reference(parent_source, entry.url->view());
  if (!resolved) return std::unexpected(from_location_error(resolved.error()));
  std::string url = std::move(*resolved);
  if (auto allowed = check_may_load(url, parent_source); !allowed) return std::unexpected(std::move(allowed.error()));
  if (std::ranges::find(resolver.visiting, url) != resolver.visiting.end()) {
    return std::unexpected(
        RegistryError::message(fmt::format("circular reference detected: {}", discover::shown_url(url))));
  }

  auto loaded = resolver.loaded.find(url);
  if (loaded == resolver.loaded.end()) loaded = resolver.loaded.emplace(url, load_nested_location(resolver, url)).first;
  if (!loaded->second) return std::unexpected(loaded->second.error());
  return NestedCatalogBytes{*loaded->second, std::move(url)};
}

std::expected<std::optional<NestedCatalog>, RegistryError> parse_nested_catalog(
    std::optional<NestedCatalogBytes> nested) {
  if (!nested) return std::nullopt;
  auto catalog = model::load_catalog_from_slice(nested->bytes);
  if (!catalog) return std::unexpected(RegistryError::json(catalog.error()));
  return NestedCatalog{std::move(*catalog), std::move(nested->source)};
}

void walk_nested_catalogs(Resolver& resolver, const model::Velmora& catalog, std::string_view source,
                          std::size_t depth) {
  // The registry document itself is walked with nothing on the stack. A
  // catalog that a hand-edited registry file records under the source
  // "registry" is walked below it like any other, to the same depth.
  const bool is_registry = source == kRegistrySource && resolver.visiting.empty();
  if (depth == 0 && !is_registry) return walk_top_catalog(resolver, catalog, source);
  walk_entries(resolver, catalog, source, depth, is_registry);
}

std::expected<void, RegistryError> resolve_source_entries(Resolver& resolver, const model::CatalogEntry& entry,
                                                          std::string_view parent_source) {
  auto nested = resolve_nested_entry(resolver, entry, parent_source);
  if (!nested) return std::unexpected(std::move(nested.error()));
  if (!*nested) return {};
  auto catalog = model::load_catalog_from_slice((*nested)->bytes);
  if (!catalog) return std::unexpected(RegistryError::json(catalog.error()));
  resolver.visiting.emplace_back(parent_source);
  walk_visiting(resolver, *catalog, (*nested)->source, 0);
  resolver.visiting.pop_back();
  return {};
}

std::expected<void, RegistryError> resolve_registry_catalogs(Resolver& resolver,
                                                             std::optional<std::string_view> prefix) {
  auto registry = load_registry(resolver.cache);
  if (!registry) return std::unexpected(std::move(registry.error()));
  if (prefix) retain_entries_with_identifier_prefix(registry->entries, *prefix);
  walk_nested_catalogs(resolver, *registry, kRegistrySource, 0);
  return {};
}

std::vector<ResolvedEntry> take_resolver_warnings(Resolver resolver) {
  for (const std::string& warning : resolver.warnings) print_warning(warning);
  return std::move(resolver.resolved);
}

std::size_t count_artifact_entries(std::span<const ResolvedEntry> entries) {
  return static_cast<std::size_t>(
      std::ranges::count_if(entries, [](const ResolvedEntry& e) { return !is_catalog_entry(e.entry); }));
}

std::vector<ResolvedEntry> drop_catalog_entries(std::vector<ResolvedEntry> entries) {
  std::erase_if(entries, [](const ResolvedEntry& e) { return is_catalog_entry(e.entry); });
  return entries;
}

void retain_entries_with_identifier_prefix(std::vector<model::CatalogEntry>& entries, std::string_view prefix) {
  std::erase_if(entries, [&](const model::CatalogEntry& e) { return !e.identifier.view().starts_with(prefix); });
}

std::vector<model::CatalogEntry> distinct_entries(std::span<const model::CatalogEntry* const> entries) {
  std::set<std::pair<std::string_view, std::optional<std::string_view>>> seen;
  std::vector<model::CatalogEntry> kept;
  for (const model::CatalogEntry* entry : entries) {
    std::optional<std::string_view> version;
    if (entry->version) version = entry->version->view();
    if (seen.emplace(entry->identifier.view(), version).second) kept.push_back(*entry);
  }
  return kept;
}

}  // namespace velmora::registry
