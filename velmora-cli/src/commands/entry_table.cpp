#include "commands/entry_table.hpp"

#include <map>
#include <utility>

#include "lib/table_writer.hpp"
#include "velmora/discover/shown_url.hpp"

namespace velmora::cli {
namespace {

// The rule is as long as the three variable columns, the description's 60
// and the four gaps and the catalog's 30 between and after them.
constexpr std::size_t kRuleExtra = 90;

// The text of an optional member, "-" when absent.
std::string_view optional_text(const model::OptionalText& text) { return text ? text->view() : "-"; }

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
  const std::vector<Column>& columns = table.columns();
  // A row takes of each text only what its cell shows, so that an entry
  // met many times costs a short row each time; a catalog's address, which
  // many rows share, is masked once.
  std::map<std::pair<const char*, std::size_t>, std::string> catalogs;
  for (const EntryRow& row : rows) {
    const model::CatalogEntry& entry = *row.entry;
    auto [catalog, first] = catalogs.try_emplace({row.source.data(), row.source.size()});
    if (first) catalog->second = shown_start(discover::shown_location(row.source), columns[4]);
    const auto cell = [&](std::string_view text, std::size_t column) {
      return Cell{std::string(shown_start(text, columns[column]))};
    };
    table.add_row({cell(entry.identifier.view(), 0), cell(optional_text(entry.display_name), 1),
                   cell(optional_text(entry.description), 2), cell(entry.type.view(), 3), Cell{catalog->second}});
  }
  const auto widths = table.widths();
  return table.header() + rule_line("-", widths[0] + widths[1] + widths[3] + kRuleExtra) + table.rows();
}

}  // namespace velmora::cli
