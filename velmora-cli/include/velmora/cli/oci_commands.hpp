#pragma once
// The oci subcommands: packing, unpacking, image layouts, pushing, and the
// registry commands over OCI image layouts.

#include "velmora/cli/command_records.hpp"
#include "velmora/cli/command_streams.hpp"

namespace velmora::cli {

/// Runs `command`, writing its output and its messages through `streams`.
/// Returns status 0 or 1, for push the pushing program's own non-zero
/// status; fails with the first failed write.
RunOutcome run_oci_command(const OciCommand& command, CommandStreams streams);

}  // namespace velmora::cli
