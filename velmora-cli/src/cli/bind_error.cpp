// Texts of the binding errors.

#include "velmora/cli/bind_error.hpp"

#include <fmt/format.h>

namespace velmora::cli {

// Builds the user's message from `kind`, with `detail` as the subcommand name or the argument
// identifier; a value outside the three kinds gives `detail` alone.
std::string BindError::text() const {
  switch (kind) {
    case BindErrorKind::missing_subcommand:
      return "a subcommand is required but one was not provided";
    case BindErrorKind::invalid_subcommand:
      return fmt::format("the subcommand '{}' wasn't recognized", detail);
    case BindErrorKind::missing_required:
      return fmt::format("the following required argument was not provided: {}", detail);
  }
  return detail;
}

}  // namespace velmora::cli
