#pragma once
// Warnings of the registry commands: problems that do not stop a command.

#include <string_view>

namespace velmora::registry {

/// Prints "warning: " and `text` on standard error, control characters
/// escaped when it is a terminal. A failure to write is not reported:
/// standard error has nowhere to report it.
void print_warning(std::string_view text);

}  // namespace velmora::registry
