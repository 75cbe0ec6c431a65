// velmora catalog update: fetches a registered catalog again from where it
// was added from, and records new content.

#include <fmt/format.h>

#include "commands/registry_output.hpp"
#include "velmora/cli/registry_commands.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registration.hpp"
#include "velmora/registry/resolver.hpp"

namespace velmora::cli {

using platform::Style;

CommandResult run_catalog_update(std::string_view name) {
  auto opened = open_registry_for_change();
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::filesystem::path& cache = opened->folder;
  const registry::LocalRegistry& registered = opened->registry;
  const auto found = registry::find_by_name(registered.entries, name);
  if (!found) return std::unexpected(catalog_not_registered(name));
  const model::CatalogEntry& entry = registered.entries[*found];
  const auto bookkeeping = registry::read_registry_bookkeeping(entry);
  if (!bookkeeping || !bookkeeping->source_url) {
    return std::unexpected(
        CliError::message(fmt::format("catalog \"{}\" has no recorded sourceUrl", platform::shown_url(name))));
  }
  const std::string source(*bookkeeping->source_url);
  const std::optional<std::string_view> old_hash = bookkeeping->content_hash;

  StandardOutput out;
  if (auto printed =
          out.print(fmt::format("Updating \"{}\"... ", out.paint(out.text(platform::shown_url(name)), Style::Bold)));
      !printed) {
    return printed;
  }
  auto resolver = registry::online_resolver(cache);
  if (!resolver) return std::unexpected(CliError::registry(resolver.error()));
  auto bytes = registry::read_catalog_location(*resolver, source);
  if (!bytes) return std::unexpected(CliError::registry(bytes.error()));
  auto stored = registry::store_and_count_catalog(std::move(*resolver), source, *bytes);
  if (!stored) return std::unexpected(CliError::registry(stored.error()));

  // Recorded under the lock, where the new objects and the mappings of the
  // walk are made sure of (a catalog remove meanwhile may have deleted
  // them), and only while the catalog of the name is still the one fetched.
  const registry::FetchedRegistration fetched{
      .name = name, .identifier = entry.identifier.view(), .source = source, .content_hash = old_hash};
  if (auto recorded = registry::record_catalog_update(cache, fetched, *bytes, stored->entry_count, stored->fetched);
      !recorded) {
    return std::unexpected(registration_error(recorded.error(), name));
  }
  if (old_hash == stored->hash) return out.print(out.paint("(up to date)", Style::Dimmed) + "\n");
  return out.print(fmt::format("{} ({} entries, hash {})\n", out.paint("updated", Style::Green), stored->entry_count,
                               stored->hash.substr(0, 8)));
}

}  // namespace velmora::cli
