#pragma once
// The validation report as JSON, as the validate command prints it.

#include <expected>
#include <optional>
#include <vector>

#include "velmora/model/json_value.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/validate/report.hpp"

namespace velmora::validate {

/// One object per issue, in order, each with the string members "code" (the
/// rule's code), "message" and "path".
model::JsonArray issues_to_json(const std::vector<ValidationIssue>& issues);

/// Writes the object {"conformanceLevel", "errors", "valid", "warnings"},
/// indented by two spaces, and a line break to `out`; the level is null when
/// absent. Fails with the first failed write.
std::expected<void, platform::IoError> write_validation_json(platform::OutputSink& out, bool valid,
                                                             std::optional<ConformanceLevel> level,
                                                             model::JsonArray errors, model::JsonArray warnings);

}  // namespace velmora::validate
