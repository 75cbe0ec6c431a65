// velmora catalog add: finds the catalog at a URL, a domain or a path,
// stores it and the nested catalogs it can reach, and registers it.

#include <fmt/format.h>

#include "commands/registry_output.hpp"
#include "velmora/cli/registry_commands.hpp"
#include "velmora/discover/catalog_source.hpp"
#include "velmora/discover/shown_url.hpp"
#include "velmora/platform/unicode.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_folder.hpp"
#include "velmora/registry/registry_update.hpp"
#include "velmora/registry/resolver.hpp"

namespace velmora::cli {
namespace {

using platform::Style;

// Fails when a registered catalog was added from `url` (ASCII case ignored).
CommandResult check_url_not_registered(const std::filesystem::path& cache, std::string_view url) {
  auto registry = registry::load_registry(cache);
  if (!registry) return std::unexpected(CliError::registry(registry.error()));
  const auto taken = registry::find_by_url(registry->entries, url);
  if (!taken) return {};
  const model::OptionalText& name = registry->entries[*taken].display_name;
  return std::unexpected(CliError::message(
      fmt::format("URL is already registered as \"{0}\". Use `velmora catalog update {0}` to refresh it.",
                  name ? name->view() : std::string_view("?"))));
}

}  // namespace

CommandResult run_catalog_add(std::string_view name, std::string_view url) {
  auto cache = registry::cache_dir();
  if (!cache) return std::unexpected(CliError::registry(cache.error()));
  discover::HttpDiscoveryFetcher fetcher(discover::build_http_client());
  if (auto created = registry::create_objects_folder(*cache); !created) {
    return std::unexpected(CliError::registry(created.error()));
  }
  auto registered = registry::load_registry(*cache);
  if (!registered) return std::unexpected(CliError::registry(registered.error()));
  if (registry::find_by_name(registered->entries, name)) return std::unexpected(catalog_name_taken(name));

  StandardOutput out;
  const std::string shown = discover::shown_url(platform::trim_white_space(url));
  if (auto printed = out.print(fmt::format("Fetching catalog from {}...\n", out.paint(out.text(shown), Style::Cyan)));
      !printed) {
    return printed;
  }

  auto resolver = registry::online_resolver(*cache);
  if (!resolver) return std::unexpected(CliError::registry(resolver.error()));
  auto source = discover::resolve_catalog_source(url, fetcher);
  if (!source) return std::unexpected(CliError::registry(registry::from_location_error(source.error())));

  std::string source_url;
  std::expected<std::string, registry::RegistryError> hash;
  if (auto* location = std::get_if<discover::ResolvedSource::Location>(&source->value)) {
    source_url = std::move(location->location);
    if (auto free = check_url_not_registered(*cache, source_url); !free) return free;
    hash = registry::fetch_and_store_catalog(*resolver, source_url);
  } else {
    auto& found = std::get<discover::ResolvedSource::Discovered>(source->value);
    source_url = std::move(found.url);
    if (found.method != discover::DiscoveryMethod::Direct) {
      const std::string at = out.paint(out.text(discover::shown_url(source_url)), Style::Cyan);
      const std::string_view method = discover::to_string(found.method);
      if (auto printed = out.print(fmt::format("Found the catalog at {} ({})\n", at, method)); !printed) {
        return printed;
      }
    }
    if (auto free = check_url_not_registered(*cache, source_url); !free) return free;
    hash = registry::store_fetched_catalog(*resolver, source_url, found.body);
  }
  if (!hash) return std::unexpected(CliError::registry(hash.error()));

  const std::size_t count = registry::count_artifact_entries(resolver->resolved);
  (void)registry::take_resolver_warnings(std::move(*resolver));

  auto object_url = registry::object_file_url(*cache, *hash);
  if (!object_url) return std::unexpected(CliError::registry(object_url.error()));
  const model::CatalogEntry entry = registry::new_registry_entry(
      registry::kLocalKind, name, *object_url, registry::set_registry_bookkeeping(source_url, *hash, count));
  // Appended to the registry as it is under the lock. A catalog registered
  // under the same name by another command meanwhile is not registered twice.
  auto saved = registry::update_registry(
      *cache,
      [&](registry::RegistryState& state) -> CommandResult {
        if (registry::find_by_name(state.registry.entries, name)) return std::unexpected(catalog_name_taken(name));
        state.registry.entries.push_back(entry);
        return {};
      },
      CliError::registry);
  if (!saved) return saved;
  return out.print(fmt::format("{} \"{}\" added ({} entries)\n", out.paint("\u2713", Style::Green),
                               out.paint(out.text(name), Style::Bold), count));
}

}  // namespace velmora::cli
