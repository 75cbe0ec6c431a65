// The choice between plain and styled parser texts.

#include "velmora/platform/args_style.hpp"

namespace velmora::platform {

TextStyle choose_text_style(const ColourEnvironment& env, bool is_terminal) {
  if (env.clicolor_force && !env.clicolor_force->empty() && *env.clicolor_force != "0") {
    return TextStyle::styled;
  }
  if (env.no_color && !env.no_color->empty()) return TextStyle::plain;
  if (env.clicolor && *env.clicolor == "0") return TextStyle::plain;
  return is_terminal ? TextStyle::styled : TextStyle::plain;
}

}  // namespace velmora::platform
