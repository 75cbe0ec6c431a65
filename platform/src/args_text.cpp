// UTF-8 checks and word similarity for the command-line parser.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "args_detail.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::platform::args_detail {
namespace {

// The length of the well-formed UTF-8 form that begins at `pos`, or 0.
std::size_t sequence_length(std::string_view text, std::size_t pos) {
  // Zero marks an ill-formed sequence at pos; callers then step over a single byte.
  const auto decoded = decode_utf8_at(text, pos);
  return decoded ? decoded->length : 0;
}

std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> cps;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto decoded = decode_utf8_at(text, pos);
    // Each ill-formed byte becomes one U+FFFD, so a broken word still compares character by
    // character.
    cps.push_back(decoded ? decoded->code_point : 0xFFFD);
    pos += decoded ? decoded->length : 1;
  }
  return cps;
}

}  // namespace

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = sequence_length(text, pos);
    // Every byte that starts no well-formed sequence becomes the three-byte UTF-8 encoding of
    // U+FFFD, so the output can be longer than the input.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++pos;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

std::size_t text_width(std::string_view text) {
  // Counts bytes that are not continuation bytes (10xxxxxx), which for well-formed text is the
  // number of code points, one per code point rather than per screen column.
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<std::uint8_t>(c) & 0xC0) != 0x80; }));
}

std::string_view first_code_point(std::string_view text) {
  if (text.empty()) return text;
  const std::size_t length = sequence_length(text, 0);
  // An ill-formed start yields its first byte alone, so the result is never empty for non-empty
  // text.
  return text.substr(0, length == 0 ? 1 : length);
}

double jaro_similarity(std::string_view a_text, std::string_view b_text) {
  const std::vector<char32_t> a = code_points(a_text);
  const std::vector<char32_t> b = code_points(b_text);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Matches may lie up to max(len)/2 - 1 apart; lengths 6 and 5 give a window of 2, while words of
  // length 1 give 0.
  const std::size_t window = std::max(a.size(), b.size()) / 2 == 0 ? 0 : std::max(a.size(), b.size()) / 2 - 1;
  std::vector<bool> a_matched(a.size(), false);
  std::vector<bool> b_matched(b.size(), false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t from = i > window ? i - window : 0;
    const std::size_t to = std::min(b.size(), i + window + 1);
    for (std::size_t j = from; j < to; ++j) {
      // Each character of a takes the first unmatched equal character of b within its window.
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  std::size_t half_transpositions = 0;
  // Walks the matched characters of both words in order; each pair that differs counts as half a
  // transposition.
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++half_transpositions;
    ++j;
  }
  const double m = static_cast<double>(matches);
  const double t = static_cast<double>(half_transpositions / 2);
  // Example: "martha" and "marhta" give 6 matches and 2 half transpositions, so t is 1 and the
  // score is (1 + 1 + 5/6) / 3, about 0.944.
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) / 3.0;
}

std::optional<std::string> closest_match(std::string_view word, std::span<const std::string> candidates) {
  // Below this, words share too little for a suggestion to help.
  constexpr double threshold = 0.7;
  std::optional<std::string> best;
  // Starting at the threshold means a candidate must score strictly above 0.7; on ties the earlier
  // candidate stays, and with none above the result is empty.
  double best_score = threshold;
  for (const std::string& candidate : candidates) {
    const double score = jaro_similarity(word, candidate);
    if (score > best_score) {
      best_score = score;
      best = candidate;
    }
  }
  return best;
}

}  // namespace velmora::platform::args_detail
