#pragma once
// Which entries a search keeps: those whose identifier, name, description
// or a tag contains the keyword without regard to case, or, with --regex,
// holds a match of the pattern as written.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

#include "velmora/cli/cli_error.hpp"
#include "velmora/model/catalog.hpp"

namespace velmora::cli {

/// True when the identifier, the name, the description or a tag, lower-cased
/// with the full Unicode mapping, contains `lower_keyword` (already
/// lower-cased). An empty keyword is contained in every entry.
bool entry_matches_keyword(const model::CatalogEntry& entry, std::string_view lower_keyword);

/// True when `pattern` matches anywhere in the identifier, the name, the
/// description or a tag, as written.
bool entry_matches_regex(const model::CatalogEntry& entry, const re2::RE2& pattern);

/// The keyword or the compiled pattern of one search.
class EntryMatcher {
 public:
  /// A matcher for `keyword`, compiled as a regular expression when `regex`
  /// (unanchored, case-sensitive unless the pattern says otherwise; linear
  /// in its input). Fails with `CliError::Regex` and the engine's text when
  /// the engine refuses the pattern.
  static std::expected<EntryMatcher, CliError> create(std::string_view keyword, bool regex);

  /// Whether the search keeps `entry`.
  bool matches(const model::CatalogEntry& entry) const;

 private:
  std::string lower_keyword_;
  std::unique_ptr<re2::RE2> pattern_;
};

}  // namespace velmora::cli
