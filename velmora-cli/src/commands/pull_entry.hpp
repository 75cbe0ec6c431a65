#pragma once
// The pull engine that pull and oci pull share: gets an entry's content
// (inline data, the document behind its URL, or a stored catalog), checks
// it against the entry's digest, and writes it to a file or to standard
// output, only once the check has passed.

#include <filesystem>
#include <optional>
#include <string>

#include "velmora/cli/cli_error.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/term.hpp"
#include "velmora/registry/resolver.hpp"

namespace velmora::cli {

/// Pulls `entry` to `output` ("-" for `out`; a folder or a file path; the
/// current folder when absent) and prints the "written to" line on `out`.
/// Fails with the errors of getting the content, the digest texts ("cannot
/// canonicalize…", "cannot check digest of…", "content of … does not match
/// its digest …"), or `CliError::Io`; then nothing has been written.
CommandResult pull_entry(const registry::ResolvedEntry& entry, const std::optional<std::string>& output,
                         const std::filesystem::path& cache, platform::OutputSink& out,
                         const platform::TermStyle& style);

}  // namespace velmora::cli
