#pragma once
// search and oci search: the entries of the registered catalogs that match,
// gathered as the walks meet them, and the table, the no-result line or the
// catalog document.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "commands/entry_table.hpp"
#include "velmora/cli/cli_error.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/term.hpp"
#include "velmora/registry/resolver.hpp"

namespace velmora::cli {

/// What a search looks for and how it prints what it found.
struct SearchQuery {
  std::string_view keyword;
  bool regex = false;
  std::uint64_t limit = 50;
  bool json = false;
};

/// The texts that differ between search and oci search.
struct SearchTexts {
  /// The line printed when nothing matched; "{}" is the keyword (yellow).
  std::string_view no_result;
};

/// The rows of the first `limit` of `entries` that `keeps` answers true for,
/// in order. An entry met more than once (its catalog was met more than
/// once) is asked about once: its first answer stands for every meeting.
std::vector<EntryRow> matching_rows(std::span<const registry::ResolvedEntry> entries,
                                    const std::function<bool(const model::CatalogEntry&)>& keeps, std::uint64_t limit);

/// Walks the registry of `cache` (the catalogs whose identifier begins
/// with `prefix`, when given), gathering only the first `query.limit`
/// artifact entries that match, and prints them on `out`
/// (`matching_rows`): with `json` a catalog document of them (entries with
/// a repeated identifier and version left out); else the table and, when
/// the limit was reached, the hint to see more, or the no-result line.
/// Fails with the registry's error, with `CliError::Regex` (after the
/// walks' warnings, before printing anything) when the pattern is refused,
/// and with `CliError::Io` when `out` cannot be written.
CommandResult search_registry_entries(const std::filesystem::path& cache, std::optional<std::string_view> prefix,
                                      const SearchQuery& query, const SearchTexts& texts, platform::OutputSink& out,
                                      const platform::TermStyle& style);

}  // namespace velmora::cli
