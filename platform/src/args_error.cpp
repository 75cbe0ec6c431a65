// Descriptions of the parser's error kinds.

#include "velmora/platform/args_error.hpp"

namespace velmora::platform {

// Maps each error kind to a short, fixed, lower-case phrase; the returned views point at string
// literals, so they stay valid for the whole run of the program.
std::string_view args_error_kind_text(ArgsErrorKind kind) {
  switch (kind) {
    case ArgsErrorKind::help_requested:
      return "help requested";
    case ArgsErrorKind::version_requested:
      return "version requested";
    case ArgsErrorKind::missing_subcommand_help:
      return "subcommand missing, help shown";
    case ArgsErrorKind::invalid_utf8:
      return "argument not valid UTF-8";
    case ArgsErrorKind::unknown_argument:
      return "unknown argument";
    case ArgsErrorKind::unknown_subcommand:
      return "unknown subcommand";
    case ArgsErrorKind::missing_value:
      return "missing value";
    case ArgsErrorKind::unexpected_value:
      return "unexpected value";
    case ArgsErrorKind::invalid_value:
      return "invalid value";
    case ArgsErrorKind::repeated_argument:
      return "repeated argument";
    case ArgsErrorKind::missing_required:
      return "missing required argument";
    case ArgsErrorKind::missing_requirement:
      return "missing requirement";
    case ArgsErrorKind::argument_conflict:
      return "argument conflict";
    case ArgsErrorKind::missing_subcommand:
      return "missing subcommand";
  }
  // Reached only when `kind` holds a value outside the enumerators, for instance one made by a
  // cast, because every named kind returns inside the switch.
  return "unknown error";
}

}  // namespace velmora::platform
