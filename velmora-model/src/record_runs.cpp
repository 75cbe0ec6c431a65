#include "velmora/model/detail/record_runs.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace velmora::model::detail {

namespace {

bool is_space(std::uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The first comma in [from, to) that is followed by `lead` and an opening
// brace and preceded, after white space, by a closing brace; null if none.
const std::uint8_t* likely_separator(const std::uint8_t* from, const std::uint8_t* to, std::string_view lead,
                                     const std::uint8_t* open, const std::uint8_t* end) {
  for (const std::uint8_t* p = from; p < to; ++p) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, ',', static_cast<std::size_t>(to - p)));
    if (p == nullptr) return nullptr;
    const std::uint8_t* after = p + 1;
    if (static_cast<std::size_t>(end - after) <= lead.size() ||
        std::memcmp(after, lead.data(), lead.size()) != 0 || after[lead.size()] != '{') {
      continue;
    }
    const std::uint8_t* before = p;
    while (before > open && is_space(before[-1])) --before;
    if (before > open && before[-1] == '}') return p;
  }
  return nullptr;
}

}  // namespace

std::vector<const std::uint8_t*> record_run_starts(const std::uint8_t* open, const std::uint8_t* end,
                                                   std::size_t run_bytes) {
  std::vector<const std::uint8_t*> starts{open};
  const std::size_t size = static_cast<std::size_t>(end - open);
  if (size < 2 * run_bytes) return starts;
  const std::uint8_t* first = open + 1;
  while (first < end && is_space(*first)) ++first;
  if (first == end || *first != '{') return starts;
  const std::string_view lead(reinterpret_cast<const char*>(open + 1), static_cast<std::size_t>(first - open - 1));
  const std::size_t runs = size / run_bytes;
  for (std::size_t r = 1; r < runs; ++r) {
    // Looked for in the first part of the run's share, after the previous start.
    const std::uint8_t* from = std::max(open + size / runs * r, starts.back() + 1);
    const std::uint8_t* to = std::min(end, open + size / runs * r + run_bytes / 2);
    if (from >= to) continue;
    if (const std::uint8_t* comma = likely_separator(from, to, lead, open, end)) starts.push_back(comma);
  }
  return starts;
}

}  // namespace velmora::model::detail
