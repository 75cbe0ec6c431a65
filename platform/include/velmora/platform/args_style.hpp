#pragma once
// Whether the command-line parser's help, usage and error texts carry bold
// and underline escapes. The choice is made once by the caller and handed to
// the parser, so that rendering itself never looks at the environment.

#include <optional>
#include <string_view>

namespace velmora::platform {

/// How the parser's texts are rendered.
enum class TextStyle {
  plain,   ///< no escape sequences at all
  styled,  ///< headings bold and underlined, option and command names bold
};

/// The values of the colour variables of the environment (nothing when unset).
struct ColourEnvironment {
  std::optional<std::string_view> clicolor;
  std::optional<std::string_view> no_color;
  std::optional<std::string_view> clicolor_force;
};

/// Returns the style for a stream: styled when CLICOLOR_FORCE is set to
/// anything but "" or "0"; otherwise plain when NO_COLOR is set and not empty
/// or CLICOLOR is "0"; otherwise styled exactly when the stream is a terminal.
/// Never fails.
TextStyle choose_text_style(const ColourEnvironment& env, bool is_terminal);

}  // namespace velmora::platform
