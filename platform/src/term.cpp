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
    case Style::Bold: return "\x1b[1m";
    case Style::Dimmed: return "\x1b[2m";
    case Style::Green: return "\x1b[32m";
    case Style::Cyan: return "\x1b[36m";
    case Style::Yellow: return "\x1b[33m";
  }
  return {};
}

bool is_control_byte(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

ColourSettings ColourSettings::from_environment() {
  return {variable("CLICOLOR_FORCE"), variable("NO_COLOR"), variable("CLICOLOR")};
}

bool colour_enabled(const ColourSettings& settings, bool to_terminal) {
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
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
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
