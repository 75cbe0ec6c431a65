#include "commands/entry_search.hpp"

#include <fmt/format.h>

#include "commands/entry_match.hpp"
#include "commands/entry_table.hpp"
#include "velmora/model/record_writer.hpp"

namespace velmora::cli {
namespace {

CommandResult write(platform::OutputSink& out, std::string_view text) {
  if (auto written = out.write_all(text); !written) return std::unexpected(CliError::io(written.error()));
  return {};
}

model::Velmora search_result_catalog(std::span<const EntryRow> rows) {
  std::vector<const model::CatalogEntry*> matches;
  matches.reserve(rows.size());
  for (const EntryRow& row : rows) matches.push_back(row.entry);
  model::Velmora catalog;
  catalog.spec_version = "1.0";
  catalog.entries = registry::distinct_entries(matches);
  return catalog;
}

}  // namespace

CommandResult print_search_result(std::span<const registry::ResolvedEntry> entries, const SearchQuery& query,
                                  const SearchTexts& texts, platform::OutputSink& out,
                                  const platform::TermStyle& style) {
  auto matcher = EntryMatcher::create(query.keyword, query.regex);
  if (!matcher) return std::unexpected(std::move(matcher.error()));
  std::vector<EntryRow> rows;
  for (const registry::ResolvedEntry& resolved : entries) {
    if (rows.size() >= query.limit) break;
    if (matcher->matches(resolved.entry)) rows.push_back(EntryRow{&resolved.entry, resolved.source});
  }

  if (query.json) return write(out, model::write_catalog(search_result_catalog(rows)) + "\n");
  if (rows.empty()) {
    return write(out, fmt::format(fmt::runtime(texts.no_result),
                                  style.paint(style.text(query.keyword), platform::Style::Yellow)) +
                          "\n");
  }
  std::string text = entry_table(rows, style);
  if (rows.size() == query.limit) {
    text += fmt::format("\n(showing first {} results — use {} to see more)\n", query.limit,
                        style.paint(fmt::format("-n {}", query.limit * 2), platform::Style::Cyan));
  }
  return write(out, text);
}

}  // namespace velmora::cli
