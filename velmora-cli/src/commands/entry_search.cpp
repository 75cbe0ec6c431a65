/*
 * Runs a search over the registered catalogs and prints what it found. search_registry_entries
 * builds an EntryMatcher and lets the registry walk gather up to the limit of matching entries;
 * matching_rows then turns them into rows, asking the matcher once per distinct entry. The rows
 * are printed as a catalog document with --json, otherwise as the entry table with a hint when the
 * limit was hit, or as the no-result line.
 */
#include "commands/entry_search.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "commands/entry_match.hpp"
#include "commands/entry_table.hpp"
#include "lib/keep_until_exit.hpp"
#include "velmora/model/record_writer.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/registry/entry_lookup.hpp"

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

std::vector<EntryRow> matching_rows(std::span<const registry::ResolvedEntry> entries,
                                    const std::function<bool(const model::CatalogEntry&)>& keeps, std::uint64_t limit) {
  std::vector<EntryRow> rows;
  // Each entry's answer, by the entry itself: a catalog met many times is
  // one catalog, whose entries every meeting shares.
  std::unordered_map<const model::CatalogEntry*, bool> answers;
  for (const registry::ResolvedEntry& resolved : entries) {
    // The limit is checked before each entry, so at most limit rows come back; a limit of zero
    // gives none.
    if (rows.size() >= limit) break;
    const model::CatalogEntry& entry = resolved.entry();
    // Keyed by address: the same entry object met again reuses its answer, and a row is still
    // added for each meeting.
    auto [answer, first] = answers.try_emplace(&entry, false);
    if (first) answer->second = keeps(entry);
    if (answer->second) rows.push_back(EntryRow{&entry, resolved.source()});
  }
  return rows;
}

CommandResult search_registry_entries(const std::filesystem::path& cache, std::optional<std::string_view> prefix,
                                      const SearchQuery& query, const SearchTexts& texts, platform::OutputSink& out,
                                      const platform::TermStyle& style) {
  auto matcher = EntryMatcher::create(query.keyword, query.regex);
  // A refused pattern keeps nothing; the walks still give their warnings.
  const auto matches = [&](const model::CatalogEntry& entry) { return matcher && matcher->matches(entry); };
  // With a refused pattern the limit is zero, so the walks gather nothing; the registry's error is
  // still reported ahead of the pattern's.
  auto gathered = registry::resolve_registry_entries(cache, prefix, matches, matcher ? query.limit : 0);
  if (!gathered) return std::unexpected(CliError::registry(std::move(gathered.error())));
  if (!matcher) return std::unexpected(std::move(matcher.error()));
  // The matches found: freed by the process's end at once.
  const std::vector<registry::ResolvedEntry>& entries = keep_until_exit(std::move(*gathered));
  const std::vector<EntryRow> rows = matching_rows(entries, matches, query.limit);

  if (query.json) return write(out, model::write_catalog(search_result_catalog(rows)) + "\n");
  if (rows.empty()) {
    return write(out,
                 fmt::format(fmt::runtime(texts.no_result),
                             style.paint(style.text(platform::shown_url(query.keyword)), platform::Style::Yellow)) +
                     "\n");
  }
  std::string text = entry_table(rows, style);
  // Reaching exactly the limit is taken as a sign there may be more; with a limit of 50 the hint
  // suggests "-n 100".
  if (rows.size() == query.limit) {
    text += fmt::format("\n(showing first {} results — use {} to see more)\n", query.limit,
                        style.paint(fmt::format("-n {}", query.limit * 2), platform::Style::Cyan));
  }
  return write(out, text);
}

}  // namespace velmora::cli
