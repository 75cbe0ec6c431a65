/*
 * Decides whether a search keeps an entry, testing the identifier, the display name, the
 * description and then each tag, and stopping at the first field that passes. EntryMatcher::create
 * fixes the mode once: it keeps either a lower-cased keyword or a compiled RE2 pattern, and
 * matches chooses by whether the pattern is set.
 */
#include "commands/entry_match.hpp"

#include "velmora/platform/shown_url.hpp"
#include "velmora/platform/unicode.hpp"

namespace velmora::cli {
namespace {

// Calls `test` on the searched fields in order until it answers true.
template <typename Test>
bool any_searched_field(const model::CatalogEntry& entry, const Test& test) {
  // An absent name or description is skipped, not tested as an empty text.
  if (test(entry.identifier.view())) return true;
  if (entry.display_name && test(entry.display_name->view())) return true;
  if (entry.description && test(entry.description->view())) return true;
  for (const auto& tag : entry.tags) {
    if (test(tag.view())) return true;
  }
  return false;
}

}  // namespace

bool entry_matches_keyword(const model::CatalogEntry& entry, std::string_view lower_keyword) {
  return any_searched_field(entry, [&](std::string_view text) {
    // Each field is lower-cased anew on every call, so the keyword must already be lower-cased by
    // the caller, as create does.
    return platform::to_lowercase(text).find(lower_keyword) != std::string::npos;
  });
}

bool entry_matches_regex(const model::CatalogEntry& entry, const re2::RE2& pattern) {
  return any_searched_field(entry, [&](std::string_view text) {
    return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), pattern);
  });
}

std::expected<EntryMatcher, CliError> EntryMatcher::create(std::string_view keyword, bool regex) {
  EntryMatcher matcher;
  if (!regex) {
    matcher.lower_keyword_ = platform::to_lowercase(keyword);
    return matcher;
  }
  re2::RE2::Options options;
  // Keeps RE2 from logging a refused pattern itself; the error is returned to the caller instead.
  options.set_log_errors(false);
  matcher.pattern_ = std::make_unique<re2::RE2>(re2::StringPiece(keyword.data(), keyword.size()), options);
  if (!matcher.pattern_->ok()) {
    // The library's text ends with the piece of the keyword it refused,
    // which shows the keyword's password hidden wherever it holds some.
    std::string text = matcher.pattern_->error();
    const std::string& piece = matcher.pattern_->error_arg();
    if (!piece.empty() && text.ends_with(piece)) {
      text.replace(text.size() - piece.size(), piece.size(), platform::shown_piece(keyword, piece));
    }
    return std::unexpected(CliError::regex(std::move(text)));
  }
  return matcher;
}

bool EntryMatcher::matches(const model::CatalogEntry& entry) const {
  return pattern_ ? entry_matches_regex(entry, *pattern_) : entry_matches_keyword(entry, lower_keyword_);
}

}  // namespace velmora::cli
