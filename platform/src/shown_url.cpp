#include "velmora/platform/shown_url.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace velmora::platform {
namespace {

// A text is shown whole up to this many bytes; a longer one keeps its first
// and last bytes around a mark.
constexpr std::size_t shown_limit = 500;
constexpr std::size_t shown_head = 250;
constexpr std::size_t shown_tail = 200;

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The places where `piece` starts in `text`, by the prefix function of
// `piece`: time in proportion to both lengths, whatever they hold.
std::vector<std::size_t> places_of(std::string_view text, std::string_view piece) {
  std::vector<std::size_t> places;
  if (piece.empty() || piece.size() > text.size()) return places;
  std::vector<std::size_t> border(piece.size(), 0);
  for (std::size_t i = 1, k = 0; i < piece.size(); ++i) {
    while (k > 0 && piece[i] != piece[k]) k = border[k - 1];
    if (piece[i] == piece[k]) ++k;
    border[i] = k;
  }
  for (std::size_t i = 0, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != piece[k]) k = border[k - 1];
    if (text[i] == piece[k]) ++k;
    if (k == piece.size()) {
      places.push_back(i + 1 - k);
      k = border[k - 1];
    }
  }
  return places;
}

}  // namespace

std::string shown_without(std::string_view text, const std::optional<TextRange>& password) {
  if (!password) return std::string{text};
  std::string shown{text.substr(0, password->begin)};
  shown += "***";
  shown += text.substr(password->end);
  return shown;
}

std::string shown_without(std::string_view text, std::vector<TextRange> passwords) {
  std::ranges::sort(passwords, {}, &TextRange::begin);
  // Ranges that overlap or touch are one run.
  std::vector<TextRange> runs;
  for (const TextRange& password : passwords) {
    if (!runs.empty() && password.begin <= runs.back().end) {
      runs.back().end = std::max(runs.back().end, password.end);
    } else {
      runs.push_back(password);
    }
  }
  std::string shown;
  std::size_t at = 0;
  for (const TextRange& run : runs) {
    shown += text.substr(at, run.begin - at);
    shown += "***";
    at = run.end;
  }
  shown += text.substr(at);
  return shown;
}

std::string shown_url(std::string_view text, const Url* base) { return shown_without(text, find_password(text, base)); }

std::string bounded_shown_url(std::string_view text, const Url* base) { return bounded_text(shown_url(text, base)); }

std::string bounded_text(std::string shown) {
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

std::string shown_piece(std::string_view whole, std::string_view piece) {
  const auto password = find_password(whole);
  if (!password) return std::string{piece};
  // Only the places that overlap the password matter: those that start
  // less than the piece's length before it ends.
  const std::size_t from = password->begin >= piece.size() ? password->begin - piece.size() + 1 : 0;
  const std::size_t to = std::min(whole.size(), password->end + piece.size() - 1);
  // Each place hides one range of the piece: counted at its ends, so that
  // the work is one step per place and per byte.
  std::vector<int> starts_minus_ends(piece.size() + 1, 0);
  for (const std::size_t place : places_of(whole.substr(from, to - from), piece)) {
    const std::size_t start = from + place;
    const std::size_t begin = std::max(start, password->begin);
    const std::size_t end = std::min(start + piece.size(), password->end);
    if (begin < end) {
      ++starts_minus_ends[begin - start];
      --starts_minus_ends[end - start];
    }
  }
  std::string shown;
  int hiding = 0;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const bool was_hidden = hiding > 0;
    hiding += starts_minus_ends[i];
    if (hiding == 0) {
      shown += piece[i];
    } else if (!was_hidden) {
      shown += "***";
    }
  }
  return shown;
}

}  // namespace velmora::platform
