#pragma once
// Turning the parse result of the velmora grammar into the command records.
// Each function takes what it reads out of the parse result.

#include <expected>

#include "velmora/cli/bind_error.hpp"
#include "velmora/cli/command_records.hpp"
#include "velmora/platform/args_matches.hpp"

namespace velmora::cli {

/// Returns the Cli of the program level's parse result: without a command
/// when no known top subcommand was chosen; fails as commands_from_matches.
std::expected<Cli, BindError> cli_from_matches(platform::ArgMatches& matches);
/// Returns the chosen top subcommand; fails when none is chosen, its name is
/// unknown, or a field it needs is missing.
std::expected<Command, BindError> commands_from_matches(platform::ArgMatches& matches);
/// Returns the chosen oci subcommand; fails like commands_from_matches.
std::expected<OciCommand, BindError> oci_command_from_matches(platform::ArgMatches& matches);
/// Returns the chosen catalog subcommand; fails like commands_from_matches.
std::expected<CatalogCommand, BindError> catalog_command_from_matches(platform::ArgMatches& matches);

}  // namespace velmora::cli
