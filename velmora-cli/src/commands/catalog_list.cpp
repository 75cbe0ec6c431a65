// velmora catalog list: the registered catalogs as a table, or the registry
// document as JSON.

#include <fmt/format.h>

#include "commands/registry_output.hpp"
#include "commands/shown_registration.hpp"
#include "lib/table_writer.hpp"
#include "velmora/cli/registry_commands.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::cli {
namespace {

// The table of the registrations, each as `shown_registration` shows it.
std::string catalog_table(const registry::LocalRegistry& registered, const platform::TermStyle& style) {
  Table table({{.header = "NAME", .min_width = 4},
               {.header = "URL", .min_width = 3, .max_width = 60, .overflow = Overflow::Ellipsis},
               {.header = "ENTRIES", .min_width = 7, .max_width = 7, .align = Align::Right},
               {.header = "LAST UPDATED", .min_width = 20, .max_width = 20},
               {.header = "HASH", .fill = false}},
              style);
  for (const model::CatalogEntry& entry : registered.entries) {
    const auto kept = registry::read_registry_bookkeeping(entry);
    const registry::RegistryBookkeeping none;
    const registry::RegistryBookkeeping& book = kept ? *kept : none;
    // At most the first `n` bytes of a member's text, never part of a
    // character, or "-" without it.
    const auto cell = [](std::optional<std::string_view> text, std::size_t n) {
      return Cell{text ? std::string(cut_to_bytes(*text, n)) : std::string("-")};
    };
    table.add_row({Cell{entry.display_name ? entry.display_name->str() : std::string("<unnamed>")},
                   Cell{book.source_url ? std::string(*book.source_url) : std::string("-")},
                   Cell{std::to_string(book.entry_count.value_or(0))}, cell(book.last_updated, 19),
                   cell(book.content_hash, 8)});
  }
  const std::vector<std::size_t> widths = table.widths();
  return table.header() + rule_line("-", widths[0] + widths[1] + 45) + table.rows();
}

}  // namespace

CommandResult run_catalog_list(bool json) {
  auto cache = registry::cache_dir();
  if (!cache) return std::unexpected(CliError::registry(cache.error()));
  auto registered = registry::load_registry(*cache);
  if (!registered) return std::unexpected(CliError::registry(registered.error()));
  StandardOutput out;
  // The table shows what the JSON shows.
  const registry::LocalRegistry shown = shown_registrations(std::move(*registered));
  if (json) return out.print(registry::catalog_to_pretty_json(shown) + "\n");
  if (shown.entries.empty()) {
    return out.print(fmt::format("No catalogs registered. Use {} to add one.\n",
                                 out.paint("`velmora catalog add <name> <url>`", platform::Style::Cyan)));
  }
  return out.print(catalog_table(shown, out.style()));
}

}  // namespace velmora::cli
