// velmora catalog remove: takes a catalog out of the registry, with its
// stored object and the mappings to it when nothing else uses them.

#include <fmt/format.h>

#include "commands/registry_output.hpp"
#include "velmora/cli/registry_commands.hpp"
#include "velmora/discover/shown_url.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/registry/catalog_removal.hpp"
#include "velmora/registry/registry_folder.hpp"
#include "velmora/registry/warning.hpp"

namespace velmora::cli {

// Fails with a registry error when the cache folder cannot be found, before anything is removed.
CommandResult run_catalog_remove(std::string_view name_or_url) {
  auto cache = registry::cache_dir();
  if (!cache) return std::unexpected(CliError::registry(cache.error()));
  // The outer result carries a registry failure; an empty inner value means no catalog matched the
  // name or address, which becomes a not-found error naming the shown source.
  auto removed = registry::remove_catalog(*cache, name_or_url);
  if (!removed) return std::unexpected(CliError::registry(removed.error()));
  if (!*removed) {
    return std::unexpected(CliError::catalog_not_found(
        fmt::format("no catalog matching \"{}\" found. Use `velmora catalog list` to see registered catalogs.",
                    discover::shown_source(name_or_url))));
  }
  const registry::RemovedCatalog& catalog = **removed;
  // A stored object whose content hash cannot be used is left in place with a warning, and the
  // removal is still reported as done.
  if (catalog.unusable_hash) {
    registry::print_warning(fmt::format("skipping the stored object of \"{}\": invalid content hash \"{}\"",
                                        platform::shown_url(catalog.name), *catalog.unusable_hash));
  }
  StandardOutput out;
  // The command's result is that of printing the green check and the bold name, so a failed write
  // fails the command.
  return out.print(fmt::format("{} \"{}\" removed.\n", out.paint("\u2713", platform::Style::Green),
                               out.paint(out.text(platform::shown_url(catalog.name)), platform::Style::Bold)));
}

}  // namespace velmora::cli
