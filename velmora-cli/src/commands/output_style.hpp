#pragma once
// How the search, show and pull commands style what they print on standard
// output: ANSI styles when colour is on, and texts that come from documents
// with their control characters escaped when the stream is a terminal.

#include <string>
#include <string_view>

namespace velmora::cli {

struct OutputStyle {
  bool colour = false;
  bool terminal = false;

  std::string bold(std::string_view text) const { return wrap("\x1b[1m", text); }
  std::string cyan(std::string_view text) const { return wrap("\x1b[36m", text); }
  std::string green(std::string_view text) const { return wrap("\x1b[32m", text); }
  std::string yellow(std::string_view text) const { return wrap("\x1b[33m", text); }
  /// A text from a document: on a terminal its C0 controls, DEL and C1
  /// controls are shown as escapes (\t, \n, \r, \0, \u{hex}), elsewhere it
  /// is unchanged.
  std::string shown(std::string_view text) const;

 private:
  std::string wrap(std::string_view code, std::string_view text) const;
};

/// The style of the process's standard output under the colour variables of
/// the environment (CLICOLOR_FORCE, NO_COLOR, CLICOLOR).
OutputStyle stdout_style();

}  // namespace velmora::cli
