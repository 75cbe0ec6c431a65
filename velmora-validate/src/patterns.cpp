/*
 * Scanners for the URL, URI and reverse-DNS forms over ASCII bytes, with a small UTF-8 decoder so
 * that Unicode white space beyond ASCII counts as \s in the URL and URI forms.
 */
#include "patterns.hpp"

#include "velmora/platform/unicode.hpp"

namespace velmora::validate {
namespace {

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }
bool is_scheme_char(char c) { return is_alnum(c) || c == '+' || c == '.' || c == '-'; }

// The length of the scheme at the start of `text` ([A-Za-z][A-Za-z0-9+.\-]*),
// 0 when there is none.
std::size_t scheme_length(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return 0;
  std::size_t n = 1;
  while (n < text.size() && is_scheme_char(text[n])) ++n;
  return n;
}

// Decodes the character at `pos` and advances past it. A byte that does not
// start a well-formed sequence stands for itself as one character that is
// not white space.
char32_t next_char(std::string_view s, std::size_t& pos) {
  const auto b = static_cast<unsigned char>(s[pos]);
  // The lead byte sets the length: 0xxxxxxx one byte, 110xxxxx two, 1110xxxx three, 11110xxx four;
  // a continuation byte or any other lead byte gives 0.
  std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  // A sequence cut off by the end of the text is also taken as its lead byte alone.
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
  for (std::size_t i = 1; i < len; ++i) {
    const auto t = static_cast<unsigned char>(s[pos + i]);
    if ((t & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    c = (c << 6) | (t & 0x3Fu);
  }
  pos += len;
  return c;
}

bool is_space(char32_t c) {
  // ASCII white space here is the space and the bytes from tab through carriage return, 9 to 13.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return platform::is_white_space(c);
}

}  // namespace

bool matches_url_pattern(std::string_view text) {
  const std::size_t scheme = scheme_length(text);
  if (scheme == 0 || text.substr(scheme, 3) != "://") return false;
  std::size_t pos = scheme + 3;
  if (pos >= text.size()) return false;
  const char32_t c = next_char(text, pos);
  return c != '/' && c != '?' && c != '#' && !is_space(c);
}

bool matches_uri_pattern(std::string_view text) {
  const std::size_t scheme = scheme_length(text);
  // At least one character must follow the colon, so "urn:" fails and "urn:x" passes.
  if (scheme == 0 || scheme + 1 >= text.size() || text[scheme] != ':') return false;
  for (std::size_t pos = scheme + 1; pos < text.size();) {
    if (is_space(next_char(text, pos))) return false;
  }
  return true;
}

bool matches_reverse_dns_pattern(std::string_view text) {
  std::size_t labels = 0;
  std::string_view rest = text;
  for (;;) {
    const std::size_t dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    if (label.empty() || !is_alnum(label.front()) || !is_alnum(label.back())) return false;
    for (char c : label) {
      if (!is_alnum(c) && c != '-') return false;
    }
    ++labels;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // A single label such as "example" fails, while "com.example" passes.
  return labels >= 2;
}

}  // namespace velmora::validate
