// velmora catalog remove: takes a catalog out of the registry, with its
// stored object and the mappings to it when no other catalog uses them.

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "commands/registry_output.hpp"
#include "commands/shown_location.hpp"
#include "velmora/cli/registry_commands.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_folder.hpp"
#include "velmora/registry/registry_update.hpp"
#include "velmora/registry/warning.hpp"

namespace velmora::cli {

CommandResult run_catalog_remove(std::string_view name_or_url) {
  auto cache = registry::cache_dir();
  if (!cache) return std::unexpected(CliError::registry(cache.error()));
  std::string removed;
  std::optional<std::string> skipped;
  // The whole change happens under the registry's lock, on the registry as
  // it is then.
  auto changed = registry::update_registry(
      *cache,
      [&](registry::RegistryState& state) -> CommandResult {
        skipped.reset();
        auto& entries = state.registry.entries;
        const auto found = registry::find_by_name_or_url(entries, name_or_url);
        if (!found) {
          return std::unexpected(CliError::catalog_not_found(
              fmt::format("no catalog matching \"{}\" found. Use `velmora catalog list` to see registered catalogs.",
                          shown_location(name_or_url))));
        }
        const auto entry = entries.begin() + static_cast<std::ptrdiff_t>(*found);
        removed = entry->display_name ? entry->display_name->str() : "<unnamed>";
        const auto bookkeeping = registry::read_registry_bookkeeping(*entry);
        const std::optional<std::string> hash = bookkeeping && bookkeeping->content_hash
                                                    ? std::optional<std::string>(*bookkeeping->content_hash)
                                                    : std::nullopt;
        entries.erase(entry);
        if (!hash) return {};
        // Hashes in either letter case stand for the same object.
        const auto same_object = [&](std::string_view other) { return registry::names_same_object(other, *hash); };
        if (std::ranges::any_of(registry::referenced_content_hashes(entries), same_object)) return {};
        if (!registry::stored_object_name(*hash)) {
          // A text that is no content hash names no object (it could name a
          // file outside the object store): nothing is deleted for it, and
          // the catalog goes all the same.
          skipped = *hash;
        } else if (auto deleted = registry::remove_object(*cache, *hash); !deleted) {
          return std::unexpected(CliError::registry(deleted.error()));
        }
        std::erase_if(state.refs, [&](const auto& mapping) { return same_object(mapping.second); });
        return {};
      },
      CliError::registry);
  if (!changed) return changed;
  if (skipped) {
    registry::print_warning(
        fmt::format("skipping the stored object of \"{}\": invalid content hash \"{}\"", removed, *skipped));
  }
  StandardOutput out;
  return out.print(fmt::format("{} \"{}\" removed.\n", out.paint("\u2713", platform::Style::Green),
                               out.paint(out.text(removed), platform::Style::Bold)));
}

}  // namespace velmora::cli
