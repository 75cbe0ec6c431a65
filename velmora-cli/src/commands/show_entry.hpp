#pragma once
// The printer that show and oci show share.

#include <filesystem>

#include "velmora/cli/cli_error.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/term.hpp"
#include "velmora/registry/resolver.hpp"

namespace velmora::cli {

/// Prints `entry` on `out`: with `json` its indented JSON and a line break;
/// else its block, with the artifacts found offline below a catalog entry
/// (none when its catalog cannot be read). Fails with `CliError::Io` when
/// `out` cannot be written.
CommandResult write_entry_text(const registry::ResolvedEntry& entry, bool json, const std::filesystem::path& cache,
                               platform::OutputSink& out, const platform::TermStyle& style);

}  // namespace velmora::cli
