// velmora catalog update: fetches a registered catalog again from where it
// was added from, and records new content.

#include <fmt/format.h>

#include "commands/registry_output.hpp"
#include "velmora/cli/registry_commands.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registration.hpp"
#include "velmora/registry/registry_folder.hpp"
#include "velmora/registry/registry_update.hpp"
#include "velmora/registry/resolver.hpp"

namespace velmora::cli {
namespace {

using platform::Style;

CliError not_registered(std::string_view name) {
  return CliError::catalog_not_found(
      fmt::format("no catalog named \"{}\". Use `velmora catalog list` to see registered catalogs.", name));
}

}  // namespace

CommandResult run_catalog_update(std::string_view name) {
  auto opened = open_registry_for_change();
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::filesystem::path& cache = opened->folder;
  const registry::LocalRegistry& registered = opened->registry;
  const auto found = registry::find_by_name(registered.entries, name);
  if (!found) return std::unexpected(not_registered(name));
  const auto bookkeeping = registry::read_registry_bookkeeping(registered.entries[*found]);
  if (!bookkeeping || !bookkeeping->source_url) {
    return std::unexpected(CliError::message(fmt::format("catalog \"{}\" has no recorded sourceUrl", name)));
  }
  const std::string source(*bookkeeping->source_url);
  const std::optional<std::string> old_hash =
      bookkeeping->content_hash ? std::optional<std::string>(*bookkeeping->content_hash) : std::nullopt;

  StandardOutput out;
  if (auto printed = out.print(fmt::format("Updating \"{}\"... ", out.paint(out.text(name), Style::Bold))); !printed) {
    return printed;
  }
  auto resolver = registry::online_resolver(cache);
  if (!resolver) return std::unexpected(CliError::registry(resolver.error()));
  auto bytes = registry::read_catalog_location(*resolver, source);
  if (!bytes) return std::unexpected(CliError::registry(bytes.error()));
  auto hash = registry::store_fetched_catalog(*resolver, source, *bytes);
  if (!hash) return std::unexpected(CliError::registry(hash.error()));
  const std::size_t count = registry::count_artifact_entries(resolver->resolved);
  (void)registry::take_resolver_warnings(std::move(*resolver));

  if (old_hash == *hash) return out.print(out.paint("(up to date)", Style::Dimmed) + "\n");
  auto object_url = registry::object_file_url(cache, *hash);
  if (!object_url) return std::unexpected(CliError::registry(object_url.error()));
  const model::JsonObject extensions = registry::set_registry_bookkeeping(source, *hash, count);
  const std::string updated_at = registry::current_timestamp();
  // Changed in place in the registry as it is under the lock, where the new
  // object is made sure of: a catalog remove meanwhile may have deleted it.
  auto saved = registry::update_registry(
      cache,
      [&](registry::RegistryState& state) -> CommandResult {
        const auto at = registry::find_by_name(state.registry.entries, name);
        if (!at) return std::unexpected(not_registered(name));
        if (auto kept = registry::keep_stored_catalog(cache, state, source, *bytes); !kept) {
          return std::unexpected(CliError::registry(kept.error()));
        }
        model::CatalogEntry& entry = state.registry.entries[*at];
        entry.url = *object_url;
        entry.extensions = extensions;
        entry.updated_at = updated_at;
        return {};
      },
      CliError::registry);
  if (!saved) return saved;
  return out.print(fmt::format("{} ({} entries, hash {})\n", out.paint("updated", Style::Green), count,
                               hash->substr(0, 8)));
}

}  // namespace velmora::cli
