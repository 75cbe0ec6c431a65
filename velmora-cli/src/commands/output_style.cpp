/*
 * Styles text for standard output. stdout_style works out two separate flags, colour and terminal.
 * wrap adds colour codes only when colour is on, and shown escapes control characters only when
 * the output is a terminal.
 */
#include "commands/output_style.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "velmora/platform/args_style.hpp"

namespace velmora::cli {
namespace {

std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

}  // namespace

std::string OutputStyle::wrap(std::string_view code, std::string_view text) const {
  // With colour on, the text is followed by the reset sequence, so a style never runs past it.
  if (!colour) return std::string(text);
  return fmt::format("{}{}\x1b[0m", code, text);
}

std::string OutputStyle::shown(std::string_view text) const {
  if (!terminal) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == 0) {
      out += "\\0";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

OutputStyle stdout_style() {
  // Whether the output is a terminal is decided by isatty alone, whatever the colour variables
  // say.
  const bool terminal = ::isatty(1) == 1;
  const platform::ColourEnvironment environment{env("CLICOLOR"), env("NO_COLOR"), env("CLICOLOR_FORCE")};
  return OutputStyle{platform::choose_text_style(environment, terminal) == platform::TextStyle::styled, terminal};
}

}  // namespace velmora::cli
