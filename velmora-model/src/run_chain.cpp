/*
 * Guesses where runs of items in a JSON array or object begin, so that a long list can be split
 * into parts. It parses the first two items to learn the bytes that stand between items and how
 * the second item opens. It then searches for those bytes near each equal share of the text, and
 * returns the item start after each match.
 */
#include "velmora/model/run_chain.hpp"

#include <algorithm>

#include "velmora/model/detail/json_parser.hpp"

namespace velmora::model {

using detail::Failure;
using detail::Parser;
using detail::SliceSource;

// Returns an empty list when the parse fails or the list holds fewer than two items. The starts it
// returns increase, and there can be fewer than run_count of them.
std::vector<const std::uint8_t*> guess_element_run_starts(std::string_view document, const std::uint8_t* open,
                                                          std::size_t run_count, bool members) {
  // The first element is skipped to see what stands between two elements
  // and how the second one begins; runs begin where the same bytes stand.
  const auto* const begin = reinterpret_cast<const std::uint8_t*>(document.data());
  const std::uint8_t* const end = begin + document.size();
  std::vector<const std::uint8_t*> starts;
  std::string_view between;
  std::size_t separator = 0;
  const std::uint8_t* first_end = nullptr;
  try {
    SliceSource source(document);
    Parser<SliceSource, false> skipper(source);
    skipper.skip_to(open);
    bool first = true;
    // The next item's start: the skipper stands at it, or at the end.
    const auto next_item = [&] {
      if (!members) return skipper.next_element(first);
      if (skipper.skip_whitespace() == '}') return false;
      if (!first) {
        if (skipper.skip_whitespace() != ',') skipper.fail_peek(detail::kExpectedObjectCommaOrEnd);
        skipper.eat();
        skipper.skip_whitespace();
      }
      first = false;
      return true;
    };
    const auto skip_item = [&] {
      if (members) {
        bool name_first = true;
        std::string_view name;
        skipper.next_member_name(name_first, name);
        skipper.parse_colon();
      }
      skipper.skip_value();
    };
    // With no item at all, starts is still empty here.
    if (!next_item()) return starts;
    starts.push_back(skipper.cursor());
    skip_item();
    first_end = skipper.cursor();
    if (!next_item()) return {};
    const std::uint8_t* const second = skipper.cursor();
    separator = static_cast<std::size_t>(second - first_end);
    const std::uint8_t* head = second;
    // Example: `,\n  ` stands between two objects and the second object is `{"id":2}`. Then
    // between is `,\n  {"id":`, made of four separator bytes and six head bytes.
    if (members) {
      // Names of a map differ: only their first bytes can repeat.
      while (head < end && head - second < 8 && (head == second || *head != '"') && *head++ != ':') {
      }
    } else if (*second == '{') {
      while (head < end && head - second < 16 && *head++ != ':') {
      }
    } else if (*second == '[' || *second == '"') {
      ++head;
    }
    between = std::string_view(reinterpret_cast<const char*>(first_end), static_cast<std::size_t>(head - first_end));
  } catch (const Failure&) {
    return {};
  }
  const auto offset = [&](const std::uint8_t* p) { return static_cast<std::size_t>(p - begin); };
  // Shares are measured to the end of the document, not of the list.
  const std::size_t run_length = static_cast<std::size_t>(end - open) / std::max<std::size_t>(run_count, 1);
  const auto element = static_cast<std::size_t>(first_end - starts.front());
  // The search window is about four items plus 4096 bytes, and never more than one share.
  const std::size_t looked_at = std::min(run_length, 4 * (element + between.size()) + 4096);
  for (std::size_t r = 1; r < run_count; ++r) {
    const std::size_t from = std::max(offset(open) + r * run_length, offset(starts.back()) + 1);
    const std::size_t to = std::min(document.size(), from + looked_at + between.size());
    // Here `from` has reached the document's end, and every later share would start there too.
    if (from >= to) break;
    const std::size_t found = document.substr(from, to - from).find(between);
    if (found == std::string_view::npos) continue;
    // Adding separator skips the comma and white space of the match, so the pointer lands on the
    // item's first byte.
    starts.push_back(begin + from + found + separator);
  }
  return starts;
}

}  // namespace velmora::model
