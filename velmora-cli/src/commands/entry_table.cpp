#include "commands/entry_table.hpp"

#include "lib/table_writer.hpp"
#include "velmora/platform/shown_url.hpp"

namespace velmora::cli {
namespace {

// The rule is as long as the three variable columns, the description's 60
// and the four gaps and the catalog's 30 between and after them.
constexpr std::size_t kRuleExtra = 90;

std::string optional_cell(const model::OptionalText& text) {
  return text ? std::string(text->view()) : std::string("-");
}

}  // namespace

std::string entry_table(std::span<const EntryRow> rows, const platform::TermStyle& style) {
  Table table(
      {
          Column{.header = "IDENTIFIER", .min_width = 10, .max_width = 50, .overflow = Overflow::Ellipsis},
          Column{.header = "NAME", .min_width = 4, .max_width = 30, .overflow = Overflow::Ellipsis},
          Column{.header = "DESCRIPTION", .min_width = 60, .max_width = 60, .overflow = Overflow::Ellipsis},
          Column{.header = "TYPE", .min_width = 4, .max_width = 40, .overflow = Overflow::Ellipsis},
          Column{.header = "CATALOG", .max_width = 30, .overflow = Overflow::Ellipsis, .fill = false},
      },
      style);
  for (const EntryRow& row : rows) {
    const model::CatalogEntry& entry = *row.entry;
    table.add_row({Cell{std::string(entry.identifier.view())}, Cell{optional_cell(entry.display_name)},
                   Cell{optional_cell(entry.description)}, Cell{std::string(entry.type.view())},
                   Cell{platform::shown_url(row.source)}});
  }
  const auto widths = table.widths();
  return table.header() + rule_line("-", widths[0] + widths[1] + widths[3] + kRuleExtra) + table.rows();
}

}  // namespace velmora::cli
