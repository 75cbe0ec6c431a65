#include "velmora/platform/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace velmora::platform {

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
    const std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;       // no overlong forms
      else if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;       // no overlong forms
      else if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return i;
    }
    if (i + 1 >= n || s[i + 1] < lo || s[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k) {
      if (i + k >= n || (s[i + k] & 0xC0) != 0x80) return i;
    }
    i += len;
  }
  return n;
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
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) lo = 0xA0;
      else if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) lo = 0x90;
      else if (lead == 0xF4) hi = 0x8F;
    }
    std::size_t k = 1;
    while (k < length && i + k < bytes.size() && byte(i + k) >= lo && byte(i + k) <= hi) {
      ++k;
      lo = 0x80, hi = 0xBF;
    }
    out += "\xEF\xBF\xBD";
    i += k;
    valid = utf8_valid_up_to(bytes.substr(i));
  }
}

}  // namespace velmora::platform
