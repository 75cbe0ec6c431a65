#pragma once
// The format command: a catalog document written back as indented JSON.

#include <string>

#include "velmora/cli/command_streams.hpp"

namespace velmora::cli {

/// Reads the catalog at `path` ("-" for standard input) and writes it
/// indented to `streams.output`, with a final line break. Returns status 0,
/// or 1 after writing the parse failure to `streams.error`; fails with the
/// first failed write.
RunOutcome run_format(const std::string& path, CommandStreams streams);

}  // namespace velmora::cli
