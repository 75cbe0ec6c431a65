#include "velmora/platform/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace velmora::platform {
namespace {

// What a first byte allows: the length of the form it begins (1 for ASCII,
// 0 for a byte that begins none) and the bounds of the second byte, which
// keep out overlong forms, surrogates and code points above U+10FFFF.
struct LeadRule {
  std::size_t length = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
};

constexpr LeadRule lead_rule(std::uint8_t c) {
  if (c < 0x80) return {1};
  if (c >= 0xC2 && c <= 0xDF) return {2};
  if (c >= 0xE0 && c <= 0xEF) {
    return {3, static_cast<std::uint8_t>(c == 0xE0 ? 0xA0 : 0x80), static_cast<std::uint8_t>(c == 0xED ? 0x9F : 0xBF)};
  }
  if (c >= 0xF0 && c <= 0xF4) {
    return {4, static_cast<std::uint8_t>(c == 0xF0 ? 0x90 : 0x80), static_cast<std::uint8_t>(c == 0xF4 ? 0x8F : 0xBF)};
  }
  return {0};
}

// The length of the valid form that begins at `i` (< n), or 0.
inline std::size_t valid_length_at(const std::uint8_t* s, std::size_t n, std::size_t i) {
  const LeadRule rule = lead_rule(s[i]);
  if (rule.length <= 1) return rule.length;
  if (i + 1 >= n || s[i + 1] < rule.lo || s[i + 1] > rule.hi) return 0;
  for (std::size_t k = 2; k < rule.length; ++k) {
    if (i + k >= n || (s[i + k] & 0xC0) != 0x80) return 0;
  }
  return rule.length;
}

}  // namespace

std::size_t utf8_valid_up_to(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII runs, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t x;
      std::memcpy(&x, s + i, 8);
      if (x & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const std::size_t length = valid_length_at(s, n, i);
    if (length == 0) return i;
    i += length;
  }
  return n;
}

std::optional<Utf8Char> decode_utf8_at(std::string_view bytes, std::size_t at) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t length = valid_length_at(s, bytes.size(), at);
  if (length == 0) return std::nullopt;
  if (length == 1) return Utf8Char{s[at], 1};
  // The first byte holds 7 - length bits of the code point, each following
  // byte 6.
  char32_t c = s[at] & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (s[at + k] & 0x3F);
  return Utf8Char{c, length};
}

std::string utf8_with_replacement(std::string_view bytes) {
  std::size_t valid = utf8_valid_up_to(bytes);
  if (valid == bytes.size()) return std::string(bytes);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t i = 0;
  while (true) {
    out.append(bytes.substr(i, valid));
    i += valid;
    if (i == bytes.size()) return out;
    // The invalid sequence at i: the longest prefix that could have begun a
    // valid sequence (at least one byte) stands for one U+FFFD.
    LeadRule rule = lead_rule(byte(i));
    std::size_t k = 1;
    while (k < rule.length && i + k < bytes.size() && byte(i + k) >= rule.lo && byte(i + k) <= rule.hi) {
      ++k;
      rule.lo = 0x80, rule.hi = 0xBF;
    }
    out += "\xEF\xBF\xBD";
    i += k;
    valid = utf8_valid_up_to(bytes.substr(i));
  }
}

}  // namespace velmora::platform
