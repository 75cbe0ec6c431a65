/*
 * Percent-encodes and decodes URL components. Set membership comes from one 256-entry table built
 * at compile time. Each EncodeSet owns one bit of every entry, so a membership test is one look-up
 * and a mask. Each set is built by copying the bits of the set it includes and then adding its own
 * characters. percent_decode works without the table.
 */
#include "url_percent.hpp"

#include <array>
#include <cstdint>

namespace velmora::platform::url_detail {
namespace {

// One bit per set, so that each byte's membership is one table look-up.
constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(1u << static_cast<int>(set)); }

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&](EncodeSet set, std::string_view chars) {
    for (char c : chars) {
      table[static_cast<unsigned char>(c)] |= bit(set);
    }
  };
  auto include = [&](EncodeSet set, EncodeSet smaller) {
    for (auto& entry : table) {
      if ((entry & bit(smaller)) != 0) {
        entry |= bit(set);
      }
    }
  };
  for (std::size_t b = 0; b < table.size(); ++b) {
    // The c0_control set covers 0x00 to 0x1F, DEL and every byte from 0x80 up, so non-ASCII UTF-8
    // is escaped in every set.
    if (b < 0x20 || b > 0x7E) {
      table[b] |= bit(EncodeSet::c0_control);
    }
  }
  // Order matters: include copies only the bits already present. Each set must therefore be built
  // after the set it includes, for example query before special_query and path.
  include(EncodeSet::fragment, EncodeSet::c0_control);
  add(EncodeSet::fragment, " \"<>`");
  include(EncodeSet::query, EncodeSet::c0_control);
  add(EncodeSet::query, " \"#<>");
  include(EncodeSet::special_query, EncodeSet::query);
  add(EncodeSet::special_query, "'");
  include(EncodeSet::path, EncodeSet::query);
  add(EncodeSet::path, "?^`{}");
  include(EncodeSet::userinfo, EncodeSet::path);
  add(EncodeSet::userinfo, "/:;=@[\\]|");
  return table;
}

constexpr std::array<std::uint8_t, 256> table = make_table();
constexpr char upper_hex[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return (table[byte] & bit(set)) != 0; }

void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (in_encode_set(byte, set)) {
    out += '%';
    // The high nibble comes first. For example, space (0x20) becomes "%20" and byte 0xE9 becomes
    // "%E9".
    out += upper_hex[byte >> 4];
    out += upper_hex[byte & 0x0F];
  } else {
    out += static_cast<char>(byte);
  }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text) {
    append_encoded(out, static_cast<unsigned char>(c), set);
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // i + 2 < size guarantees that two characters follow the '%'. For example, "a%2fb" becomes
    // "a/b", while "%4" or "%G1" stay as they are. The output can hold any byte, including NUL and
    // invalid UTF-8.
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) && is_ascii_hex_digit(text[i + 2])) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace velmora::platform::url_detail
