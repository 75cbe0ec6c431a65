#include "velmora/platform/shown_url.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace velmora::platform {
namespace {

// A text is shown whole up to this many bytes; a longer one keeps its first
// and last bytes around a mark.
constexpr std::size_t shown_limit = 500;
constexpr std::size_t shown_head = 250;
constexpr std::size_t shown_tail = 200;

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string shown_url(std::string_view text) {
  // A "://" names a scheme only where it holds the text's first "/".
  const auto scheme_end = text.find("://");
  const bool has_scheme = scheme_end != std::string_view::npos && text.find_first_of("/\\?#") == scheme_end + 1;
  const std::size_t start = has_scheme ? scheme_end + 3 : 0;
  const std::size_t end = std::min(text.find_first_of("/\\?#", start), text.size());
  const std::string_view authority = text.substr(start, end - start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) {
    return std::string{text};
  }
  const auto colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos || colon + 1 == at) {
    return std::string{text};
  }
  std::string shown{text.substr(0, start + colon + 1)};
  shown += "***";
  shown += text.substr(start + at);
  return shown;
}

std::string bounded_shown_url(std::string_view text) {
  std::string shown = shown_url(text);
  if (shown.size() <= shown_limit) {
    return shown;
  }
  std::size_t head = shown_head;
  while (head > 0 && is_utf8_continuation(shown[head])) {
    --head;
  }
  std::size_t tail = shown.size() - shown_tail;
  while (tail < shown.size() && is_utf8_continuation(shown[tail])) {
    ++tail;
  }
  const std::string_view whole{shown};
  const auto characters =
      std::ranges::count_if(whole.substr(head, tail - head), [](char c) { return !is_utf8_continuation(c); });
  return fmt::format("{}[\u2026 {} characters cut \u2026]{}", whole.substr(0, head), characters, whole.substr(tail));
}

}  // namespace velmora::platform
