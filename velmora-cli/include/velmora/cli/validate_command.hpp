#pragma once
// The validate command: a catalog document checked against the catalog
// rules, reported as text or JSON.

#include <string>

#include "velmora/cli/command_streams.hpp"

namespace velmora::cli {

/// Reads the catalog at `path` ("-" for standard input), validates it and
/// writes the report, as JSON on `streams.output` when `json`. Returns status
/// 0 for a valid catalog and 1 for an invalid or unreadable one; fails with
/// the first failed write.
RunOutcome run_validate(const std::string& path, bool json, CommandStreams streams);

}  // namespace velmora::cli
