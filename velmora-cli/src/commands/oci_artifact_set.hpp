#pragma once
// The oci pack and oci unpack commands: a catalog to an artifact set file
// on standard output, and an artifact set file back to a catalog.

#include <string>

#include "velmora/cli/command_streams.hpp"

namespace velmora::cli {

/// Reads the catalog at `path` ("-": the input stream), packs it and writes
/// the artifact set, indented, and a line feed to the output. Returns 0, or 1
/// after a message on the error stream; fails with the first failed write.
RunOutcome run_oci_pack(const std::string& path, CommandStreams streams);

/// Reads the artifact set at `path` ("-": the input stream), unpacks it and
/// writes the catalog, indented, and a line feed to the output. Returns 0, or
/// 1 after a message on the error stream; fails with the first failed write.
RunOutcome run_oci_unpack(const std::string& path, CommandStreams streams);

}  // namespace velmora::cli
