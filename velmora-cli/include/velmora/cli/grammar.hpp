#pragma once
// The command-line grammar of velmora, built as data for the parser.

#include "velmora/platform/args.hpp"

namespace velmora::cli {

/// Returns the whole grammar: the program level with every subcommand.
platform::Command build_cli_command();
/// Returns `root` with the program's texts, version and subcommands added.
platform::Command define_cli(platform::Command root);
/// Returns `root` with validate, verify, format, oci, catalog, search, show and pull added.
platform::Command define_commands(platform::Command root);
/// Returns the oci node `oci` with its nine subcommands added.
platform::Command define_oci_commands(platform::Command oci);
/// Returns the catalog node `catalog` with its four subcommands added.
platform::Command define_catalog_commands(platform::Command catalog);

}  // namespace velmora::cli
