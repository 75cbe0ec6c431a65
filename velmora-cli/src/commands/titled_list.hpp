#pragma once
// The titled lists of the validate and verify reports: "errors:" or
// "warnings:", then one "  - path: message" line per issue.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/platform/io.hpp"
#include "velmora/validate/report.hpp"

namespace velmora::cli {

/// Appends the title line and one line per issue, in list order, to `out`.
void append_titled_list(std::string& out, std::string_view title, const std::vector<validate::ValidationIssue>& issues);

/// Writes the list to `sink` as a message (`write_message`); fails with the
/// sink's I/O error.
std::expected<void, platform::IoError> write_titled_list(platform::OutputSink& sink, std::string_view title,
                                                         const std::vector<validate::ValidationIssue>& issues);

}  // namespace velmora::cli
