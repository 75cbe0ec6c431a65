#pragma once
// The program's front end: the command line parsed and dispatched to its
// command, and the process started and ended around it.

#include <span>
#include <string>

#include "velmora/cli/command_streams.hpp"

namespace velmora::cli {

/// Parses `args` (the first is the program's own name) and runs the chosen
/// command with `streams`. Returns the exit status: 0 after help or version
/// on `streams.output`, 2 after a usage error on `streams.error`, otherwise
/// the command's own; fails with the first failed write.
RunOutcome run_cli(std::span<const std::string> args, CommandStreams streams);

/// Runs the program over the process's standard streams and arguments and
/// ends the process with the exit status; a failed write ends it with 1
/// after "failed to write CLI output: {}" on standard error.
[[noreturn]] void cli_main(int argc, char** argv);

}  // namespace velmora::cli
