/*
 * Decodes and encodes base64url without padding. The decoder refuses any byte outside the
 * 64-character alphabet, a length one past a multiple of four, and non-zero unused bits in a final
 * partial group, so each byte string has only one accepted text. The encoder writes into a
 * caller's buffer sized by base64url_length; base64url_encode sizes a string that way and cuts it
 * to the returned length.
 */
#include "velmora/signing/base64url.hpp"

#include <array>

#include "base64url_chunks.hpp"

namespace velmora::signing {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kInvalid = 0xFF;

// Maps every byte to its 6-bit value, or to kInvalid for the 192 bytes outside the alphabet; built
// at compile time.
constexpr auto kValues = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(kInvalid);
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}();

}  // namespace

std::string_view base64url_error_text(Base64urlError error) {
  switch (error) {
    case Base64urlError::InvalidCharacter:
      return "invalid base64url character";
    case Base64urlError::InvalidLength:
      return "invalid base64url length";
    case Base64urlError::NonZeroTrailingBits:
      return "base64url text has non-zero trailing bits";
  }
  return {};
}

std::expected<std::string, Base64urlError> base64url_decode(std::string_view text) {
  for (char c : text) {
    if (kValues[static_cast<unsigned char>(c)] == kInvalid) return std::unexpected(Base64urlError::InvalidCharacter);
  }
  // A remainder of 1 holds only 6 bits, less than a byte. A remainder of 2 adds one byte and 3
  // adds two: 6 characters decode to 3 + 1 = 4 bytes.
  const std::size_t rest = text.size() % 4;
  if (rest == 1) return std::unexpected(Base64urlError::InvalidLength);
  std::string out(text.size() / 4 * 3 + (rest == 0 ? 0 : rest - 1), '\0');
  const auto value = [&](std::size_t i) -> std::uint32_t { return kValues[static_cast<unsigned char>(text[i])]; };
  char* p = out.data();
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const std::uint32_t group = value(i) << 18 | value(i + 1) << 12 | value(i + 2) << 6 | value(i + 3);
    *p++ = static_cast<char>(group >> 16);
    *p++ = static_cast<char>(group >> 8);
    *p++ = static_cast<char>(group);
  }
  if (rest == 2) {
    // Two characters carry 12 bits and the byte takes 8, so the low 4 bits of the second must be
    // zero.
    if (value(i + 1) & 0x0F) return std::unexpected(Base64urlError::NonZeroTrailingBits);
    *p = static_cast<char>(value(i) << 2 | value(i + 1) >> 4);
  } else if (rest == 3) {
    // Three characters carry 18 bits for two bytes, so the low 2 bits of the third must be zero.
    if (value(i + 2) & 0x03) return std::unexpected(Base64urlError::NonZeroTrailingBits);
    const std::uint32_t group = value(i) << 10 | value(i + 1) << 4 | value(i + 2) >> 2;
    *p++ = static_cast<char>(group >> 8);
    *p = static_cast<char>(group);
  }
  return out;
}

std::size_t detail::base64url_encode_to(std::string_view bytes, char* out) {
  const auto byte = [&](std::size_t i) -> std::uint32_t { return static_cast<unsigned char>(bytes[i]); };
  char* p = out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    *p++ = kAlphabet[group >> 18];
    *p++ = kAlphabet[(group >> 12) & 0x3F];
    *p++ = kAlphabet[(group >> 6) & 0x3F];
    *p++ = kAlphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte gives 2 characters and two give 3, with zero fill bits, as the decoder
  // requires.
  if (rest == 1) {
    *p++ = kAlphabet[byte(i) >> 2];
    *p++ = kAlphabet[(byte(i) & 0x03) << 4];
  } else if (rest == 2) {
    const std::uint32_t group = byte(i) << 8 | byte(i + 1);
    *p++ = kAlphabet[group >> 10];
    *p++ = kAlphabet[(group >> 4) & 0x3F];
    *p++ = kAlphabet[(group & 0x0F) << 2];
  }
  return static_cast<std::size_t>(p - out);
}

std::string base64url_encode(std::string_view bytes) {
  std::string out(detail::base64url_length(bytes.size()), '\0');
  out.resize(detail::base64url_encode_to(bytes, out.data()));
  return out;
}

}  // namespace velmora::signing
