/*
 * Decides whether output gets colour and makes text safe to show on a terminal. Colour depends on
 * the colour environment variables and on whether the stream is a terminal, and painting wraps
 * text in an escape code followed by a reset. Escaping replaces control bytes, C1 controls and
 * bidirectional controls with quoted escapes, after turning invalid UTF-8 into replacement
 * characters. `TermStyle` makes both decisions once per stream, so painting and escaping turn off
 * independently: colour may be forced while output goes to a file, and escaping applies only to a
 * terminal.
 */
#include "velmora/platform/term.hpp"

#include <unistd.h>

#include <cstdlib>

#include "velmora/platform/unicode.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::platform {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string_view code_of(Style style) {
  switch (style) {
    case Style::Bold:
      return "\x1b[1m";
    case Style::Dimmed:
      return "\x1b[2m";
    case Style::Green:
      return "\x1b[32m";
    case Style::Cyan:
      return "\x1b[36m";
    case Style::Yellow:
      return "\x1b[33m";
  }
  // Reached only for a value outside the enumeration; the text then gets no code, only the reset
  // that `paint` adds.
  return {};
}

bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The code point of a bidirectional embedding, override or isolate that
// starts at `at` (U+202A to U+202E: E2 80 AA-AE; U+2066 to U+2069: E2 81
// A6-A9), or 0.
char32_t bidi_control_at(std::string_view text, std::size_t at) {
  // A match needs three bytes from `at`, so a lone E2 near the end returns 0 and is copied
  // unchanged.
  if (at + 2 >= text.size() || static_cast<unsigned char>(text[at]) != 0xE2) return 0;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  const auto third = static_cast<unsigned char>(text[at + 2]);
  // For example, E2 80 AA gives 0x2000 + (0xAA - 0x80) = U+202A.
  if (second == 0x80 && third >= 0xAA && third <= 0xAE) return 0x2000 + (third - 0x80);
  if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 0x2040 + (third - 0x80);
  return 0;
}

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

ColourSettings ColourSettings::from_environment() {
  return {variable("CLICOLOR_FORCE"), variable("NO_COLOR"), variable("CLICOLOR")};
}

bool colour_enabled(const ColourSettings& settings, bool to_terminal) {
  // Checked in order, and the first rule that applies wins: a set CLICOLOR_FORCE other than "0",
  // even an empty one, beats NO_COLOR. So with CLICOLOR_FORCE="1" and NO_COLOR="1" colour is on,
  // with NO_COLOR="" it is ignored, and with nothing set a terminal decides.
  if (settings.clicolor_force && *settings.clicolor_force != "0") return true;
  if (settings.no_color && !settings.no_color->empty()) return false;
  if (settings.clicolor && *settings.clicolor == "0") return false;
  return to_terminal;
}

std::string paint(std::string_view text, Style style) {
  std::string out(code_of(style));
  out.append(text);
  out += "\x1b[0m";
  return out;
}

std::string escape_controls(std::string_view text) {
  std::string decoded;
  // Invalid bytes are replaced first, so the C1 and bidirectional checks below only see valid
  // sequences; `decoded` owns the replaced text that `text` then views.
  if (!is_valid_utf8(text)) text = decoded = utf8_with_replacement(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_control_byte(c)) {
      append_quoted_escape(out, c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F (the second byte of a valid sequence is at least 0x80)
      append_quoted_escape(out, static_cast<unsigned char>(text[++i]));
    } else if (const char32_t bidi = bidi_control_at(text, i); bidi != 0) {
      append_quoted_escape(out, bidi);
      // Skips the last two bytes of the three-byte sequence just escaped.
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// `escape_controls` would escape '\n' as a control byte, so lines are escaped one by one and
// joined with real newlines again. For example, "a\n\x07" gives "a", a newline, then the escaped
// bell. A final newline leaves an empty last piece, so the newline stays.
std::string escape_message(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    out += escape_controls(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    out += '\n';
    start = end + 1;
  }
}

TermStyle TermStyle::for_stream(int fd) {
  const bool terminal = is_terminal(fd);
  return {colour_enabled(ColourSettings::from_environment(), terminal), terminal};
}

std::string TermStyle::paint(std::string_view text, Style style) const {
  return colour ? platform::paint(text, style) : std::string(text);
}

std::string TermStyle::text(std::string_view document_text) const {
  return terminal ? escape_controls(document_text) : std::string(document_text);
}

}  // namespace velmora::platform
