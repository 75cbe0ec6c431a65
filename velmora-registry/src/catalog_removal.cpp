#include "velmora/registry/catalog_removal.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_folder.hpp"
#include "velmora/registry/registry_update.hpp"
#include "velmora/registry/resolver.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;

// The sources whose mappings the walks of the registered catalogs of
// `state` look up: offline, as the registry's walk walks each of them,
// within the same bounds, without a word. No entry is gathered: only what
// the walks looked up is kept.
std::set<std::string, std::less<>> used_sources(const fs::path& folder, const RegistryState& state) {
  Resolver walker;
  walker.cache = folder;
  walker.refs = state.refs;
  walker.gathering.at_most = 0;
  // Under the registry's lock: no warning text is made.
  walker.warnings = Warnings::discarded();
  for (const model::CatalogEntry& entry : state.registry.entries) {
    if (!is_catalog_entry(entry)) continue;
    // A registered catalog that cannot be read looks nothing up.
    (void)resolve_source_entries(walker, entry, kRegistrySource);
  }
  return std::move(walker.looked_up);
}

// Gives up the object `hash` of the catalog just taken out of `state`, and
// the mappings to it, as far as the registry no longer uses them.
void give_up_object(const fs::path& folder, RegistryState& state, const std::string& hash, RemovedCatalog& removed) {
  // Hashes in either letter case stand for the same object.
  const auto same_object = [&](std::string_view other) { return names_same_object(other, hash); };
  if (std::ranges::any_of(referenced_content_hashes(state.registry.entries), same_object)) return;
  const auto used = used_sources(folder, state);
  std::erase_if(state.refs,
                [&](const auto& mapping) { return same_object(mapping.second) && !used.contains(mapping.first); });
  if (std::ranges::any_of(state.refs, [&](const auto& mapping) { return same_object(mapping.second); })) return;
  if (!stored_object_name(hash)) {
    // A text that is no content hash names no object (it could name a file
    // outside the object store): nothing is deleted for it.
    removed.unusable_hash = hash;
    return;
  }
  state.objects_to_remove.push_back(hash);
}

}  // namespace

std::expected<std::optional<RemovedCatalog>, RegistryError> remove_catalog(const fs::path& folder,
                                                                           std::string_view name_or_url) {
  std::optional<RemovedCatalog> removed;
  auto changed = update_registry(folder, [&](RegistryState& state) -> std::expected<void, RegistryError> {
    removed.reset();
    auto& entries = state.registry.entries;
    const auto found = find_by_name_or_url(entries, name_or_url);
    if (!found) return {};
    const auto entry = entries.begin() + static_cast<std::ptrdiff_t>(*found);
    removed = RemovedCatalog{entry->display_name ? entry->display_name->str() : "<unnamed>", std::nullopt};
    const auto bookkeeping = read_registry_bookkeeping(*entry);
    const std::optional<std::string> hash = bookkeeping && bookkeeping->content_hash
                                                ? std::optional<std::string>(*bookkeeping->content_hash)
                                                : std::nullopt;
    entries.erase(entry);
    if (hash) give_up_object(folder, state, *hash, *removed);
    return {};
  });
  if (!changed) return std::unexpected(std::move(changed.error()));
  return removed;
}

}  // namespace velmora::registry
