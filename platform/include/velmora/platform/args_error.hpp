#pragma once
// What the parser reports instead of a parse result: a request for help or
// the version (printed on standard output, status 0) or a usage error
// (printed on standard error, status 2), each with its finished text.

#include <cstdint>
#include <string>

namespace velmora::platform {

/// Why the parser returned no parse result.
enum class ArgsErrorKind : std::uint8_t {
  help_requested,           ///< `-h`, `--help` or the help subcommand
  version_requested,        ///< `-V` or `--version`
  missing_subcommand_help,  ///< a command that needs a subcommand got none: its help, as an error
  invalid_utf8,             ///< an argument that is not valid UTF-8
  unknown_argument,         ///< an option the command does not define, or a surplus value
  unknown_subcommand,       ///< a subcommand name the command does not define
  missing_value,            ///< an option without its value
  unexpected_value,         ///< a value given to a flag
  invalid_value,            ///< a value that is not possible or fails its check
  repeated_argument,        ///< an argument given twice that may be given once
  missing_required,         ///< required arguments that were not given
  missing_requirement,      ///< an argument given without one it needs
  argument_conflict,        ///< two arguments that exclude each other
  missing_subcommand,       ///< a parse result without the subcommand its reader needs
};

/// A request or usage error with the text to print, which ends with a line break.
struct ArgsError {
  ArgsErrorKind kind = ArgsErrorKind::unknown_argument;
  std::string text;

  /// True for help and version requests, whose text belongs on standard output.
  bool is_request() const { return kind == ArgsErrorKind::help_requested || kind == ArgsErrorKind::version_requested; }
  /// The exit status: 0 for a request, 2 for a usage error.
  int exit_status() const { return is_request() ? 0 : 2; }
};

}  // namespace velmora::platform
