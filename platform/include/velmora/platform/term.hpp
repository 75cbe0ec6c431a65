#pragma once

// Text for a terminal: whether a stream is one, whether its output is
// coloured, the styles, and showing texts that come from documents so that
// they cannot drive the terminal.
//
// The caller decides which texts are styled and which come from documents;
// output that goes to a pipe or a file keeps document texts byte for byte.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::platform {

/// True when the file descriptor `fd` is a terminal.
bool is_terminal(int fd);

/// The environment variables that decide colour, as found (absent when unset).
struct ColourSettings {
  std::optional<std::string> clicolor_force;  ///< CLICOLOR_FORCE
  std::optional<std::string> no_color;        ///< NO_COLOR
  std::optional<std::string> clicolor;        ///< CLICOLOR

  /// The three variables of the process's environment.
  static ColourSettings from_environment();
};

/// Whether a stream shows colour: on when CLICOLOR_FORCE is set and not "0";
/// otherwise off when NO_COLOR is set and not empty; otherwise off when
/// CLICOLOR is "0"; otherwise on exactly when the stream is a terminal.
bool colour_enabled(const ColourSettings& settings, bool to_terminal);

/// The styles of the program's output.
enum class Style {
  Bold,    ///< ESC[1m
  Dimmed,  ///< ESC[2m
  Green,   ///< ESC[32m
  Cyan,    ///< ESC[36m
  Yellow,  ///< ESC[33m
};

/// `text` between the escape code of `style` and the reset code ESC[0m.
std::string paint(std::string_view text, Style style);

/// `text` with each control character (C0 including ESC, DEL, C1) and each
/// bidirectional embedding, override and isolate (U+202A to U+202E, U+2066
/// to U+2069) written as the quoted form's escape: \0, \t, \n, \r, or
/// \u{hex}. Bytes that are not valid UTF-8 become U+FFFD. Everything else
/// stays as it is.
std::string escape_controls(std::string_view text);

/// A message of the program's own words and texts from documents, as a
/// terminal shows it: `escape_controls` of each of its lines, the line
/// feeds that separate them kept.
std::string escape_message(std::string_view text);

/// How one output stream shows text.
struct TermStyle {
  bool colour = false;    ///< styles are drawn
  bool terminal = false;  ///< the stream is a terminal: document texts are escaped

  /// The style of the stream `fd` under the process's environment.
  static TermStyle for_stream(int fd);

  /// `text` in `style` when colour is on, else `text` unchanged.
  [[nodiscard]] std::string paint(std::string_view text, Style style) const;
  /// A text that comes from a document: with its control characters
  /// escaped on a terminal, unchanged otherwise.
  [[nodiscard]] std::string text(std::string_view document_text) const;
};

}  // namespace velmora::platform
