#include "commands/show_entry.hpp"

#include <vector>

#include "commands/entry_block.hpp"
#include "commands/shown_registration.hpp"
#include "velmora/model/record_writer.hpp"
#include "velmora/registry/entry_lookup.hpp"

namespace velmora::cli {

CommandResult write_entry_text(const registry::ResolvedEntry& entry, bool json, const std::filesystem::path& cache,
                               platform::OutputSink& out, const platform::TermStyle& style) {
  // A registration is shown with the passwords of its name and source masked.
  const model::CatalogEntry shown = shown_registration(entry.entry());
  std::string text;
  if (json) {
    text = model::write_catalog_entry(shown) + "\n";
  } else {
    std::vector<registry::ResolvedEntry> children;
    if (registry::is_catalog_entry(entry.entry())) {
      // A catalog that cannot be read offline simply lists nothing.
      if (auto found = registry::resolve_entry_catalog(entry, cache)) children = std::move(*found);
    }
    std::vector<EntryRow> rows;
    rows.reserve(children.size());
    for (const auto& child : children) rows.push_back(EntryRow{&child.entry(), child.source()});
    text = entry_block(shown, rows, style);
  }
  if (auto written = out.write_all(text); !written) return std::unexpected(CliError::io(written.error()));
  return {};
}

}  // namespace velmora::cli
