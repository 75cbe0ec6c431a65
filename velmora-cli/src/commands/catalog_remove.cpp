// velmora catalog remove: takes a catalog out of the registry, with its
// stored object and the mappings to it when no other catalog uses them.

#include <algorithm>

#include <fmt/format.h>

#include "commands/registry_output.hpp"
#include "commands/shown_location.hpp"
#include "velmora/cli/registry_commands.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_folder.hpp"
#include "velmora/registry/registry_update.hpp"

namespace velmora::cli {

CommandResult run_catalog_remove(std::string_view name_or_url) {
  auto cache = registry::cache_dir();
  if (!cache) return std::unexpected(CliError::registry(cache.error()));
  std::string removed;
  // The whole change happens under the registry's lock, on the registry as
  // it is then.
  auto changed = registry::update_registry(
      *cache,
      [&](registry::RegistryState& state) -> CommandResult {
        auto& entries = state.registry.entries;
        const auto found = registry::find_by_name_or_url(entries, name_or_url);
        if (!found) {
          return std::unexpected(CliError::catalog_not_found(fmt::format(
              "no catalog matching \"{}\" found. Use `velmora catalog list` to see registered catalogs.",
              shown_location(name_or_url))));
        }
        const auto entry = entries.begin() + static_cast<std::ptrdiff_t>(*found);
        removed = entry->display_name ? entry->display_name->str() : "<unnamed>";
        const auto bookkeeping = registry::read_registry_bookkeeping(*entry);
        const std::optional<std::string> hash =
            bookkeeping && bookkeeping->content_hash ? std::optional<std::string>(*bookkeeping->content_hash)
                                                     : std::nullopt;
        entries.erase(entry);
        if (!hash || registry::referenced_content_hashes(entries).contains(*hash)) return {};
        // A text that is no content hash names no object (it could name a
        // file outside the object store): nothing is deleted for it, and the
        // catalog goes all the same.
        auto deleted = registry::remove_object(*cache, *hash);
        if (!deleted && deleted.error().kind != registry::RegistryError::Kind::Message) {
          return std::unexpected(CliError::registry(deleted.error()));
        }
        std::erase_if(state.refs, [&](const auto& mapping) { return mapping.second == *hash; });
        return {};
      },
      CliError::registry);
  if (!changed) return changed;
  StandardOutput out;
  return out.print(fmt::format("{} \"{}\" removed.\n", out.paint("\u2713", platform::Style::Green),
                               out.paint(out.text(removed), platform::Style::Bold)));
}

}  // namespace velmora::cli
