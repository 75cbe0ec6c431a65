#pragma once
// The one call that turns the process arguments into the parsed command
// line, or into the text to print instead (help, version, usage error).

#include <expected>
#include <span>
#include <string>

#include "velmora/cli/command_records.hpp"
#include "velmora/platform/args.hpp"

namespace velmora::cli {

/// The parsed command line, or a request or usage error: print its text on
/// standard output when `is_request()`, on standard error otherwise, and end
/// with its `exit_status()` (0 for help and version, 2 for usage errors).
using ParseOutcome = std::expected<Cli, platform::ArgsError>;

/// Parses the process arguments `args` (the first is the program's own name,
/// which is skipped) against the velmora grammar and binds the result.
/// Never fails otherwise than with the ArgsError of the outcome.
ParseOutcome parse_cli_args(std::span<const std::string> args, platform::TextStyle style = platform::TextStyle::plain);

/// Returns the short help of the program (what `velmora -h` prints).
std::string cli_short_help(platform::TextStyle style = platform::TextStyle::plain);

}  // namespace velmora::cli
