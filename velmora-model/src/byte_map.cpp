#include "velmora/model/detail/byte_map.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "velmora/model/catalog_reader.hpp"
#include "velmora/platform/helper_threads.hpp"

namespace velmora::model::detail {

namespace {

// Lists of more bytes than this in all are decoded on several threads.
constexpr std::size_t kThreadedBytes = std::size_t{4} << 20;
// Members handed to a thread at a time.
constexpr std::size_t kMembersPerRun = 256;

bool is_space(std::uint8_t c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

const std::uint8_t* skip_spaces(const std::uint8_t* p, const std::uint8_t* e) {
  while (p < e && is_space(*p)) ++p;
  return p;
}

// A list's text, from its opening bracket to its first closing one.
struct ListText {
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

}  // namespace

std::optional<PlainByteMap> read_plain_byte_map(const std::uint8_t* p, const std::uint8_t* e) {
  // The structure first, on this thread: names, and each list's extent up to
  // its first closing bracket. A list that is sound ends there, as nothing
  // in it can be a bracket; whether it is sound is known once it is read.
  p = skip_spaces(p, e);
  if (p == e || *p != '{') return std::nullopt;
  p = skip_spaces(p + 1, e);
  PlainByteMap map;
  std::vector<ListText> lists;
  std::size_t list_bytes = 0;
  if (p < e && *p == '}') {
    map.end = p + 1;
    return map;
  }
  for (;;) {
    if (p == e || *p != '"') return std::nullopt;
    const std::uint8_t* name = ++p;
    while (p < e && *p >= 0x20 && *p < 0x7f && *p != '"' && *p != '\\') ++p;
    if (p == e || *p != '"') return std::nullopt;
    const std::string_view name_text(reinterpret_cast<const char*>(name), static_cast<std::size_t>(p - name));
    p = skip_spaces(p + 1, e);
    if (p == e || *p != ':') return std::nullopt;
    p = skip_spaces(p + 1, e);
    if (p == e || *p != '[') return std::nullopt;
    const auto* close = static_cast<const std::uint8_t*>(std::memchr(p, ']', static_cast<std::size_t>(e - p)));
    if (close == nullptr) return std::nullopt;
    map.members.emplace_back(name_text, std::vector<std::uint8_t>());
    lists.push_back(ListText{p, close + 1});
    list_bytes += static_cast<std::size_t>(close + 1 - p);
    p = skip_spaces(close + 1, e);
    if (p == e) return std::nullopt;
    if (*p == '}') break;
    if (*p != ',') return std::nullopt;
    p = skip_spaces(p + 1, e);
  }
  map.end = p + 1;

  // Then the lists, in runs on several threads when they are large.
  const std::size_t runs = list_bytes > kThreadedBytes ? (lists.size() + kMembersPerRun - 1) / kMembersPerRun : 1;
  std::atomic<bool> plain{true};
  platform::for_each_run(runs, [&](std::size_t r) {
    if (!plain.load(std::memory_order_relaxed)) return false;
    const std::size_t first = runs == 1 ? 0 : r * kMembersPerRun;
    const std::size_t last = runs == 1 ? lists.size() : std::min(lists.size(), first + kMembersPerRun);
    for (std::size_t k = first; k < last; ++k) {
      // Each list by the reader of one byte list, so that a list reads as the
      // full reader reads it; one it refuses sends the whole map to the full
      // reader.
      auto bytes = parse_blob_byte_list(std::string_view(reinterpret_cast<const char*>(lists[k].begin),
                                                         static_cast<std::size_t>(lists[k].end - lists[k].begin)));
      if (!bytes) {
        plain.store(false, std::memory_order_relaxed);
        return false;
      }
      map.members[k].second = std::move(*bytes);
    }
    return true;
  });
  if (!plain.load(std::memory_order_relaxed)) return std::nullopt;
  return map;
}

}  // namespace velmora::model::detail
