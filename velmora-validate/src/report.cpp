/*
 * Turns validation results into the JSON report: each issue becomes an object of code, message and
 * path, and the report object is written indented, with a trailing newline, to an output sink.
 */
#include "velmora/validate/report.hpp"

#include "velmora/model/json_writer.hpp"
#include "velmora/validate/report_json.hpp"

namespace velmora::validate {

std::string_view conformance_level_name(ConformanceLevel level) {
  switch (level) {
    case ConformanceLevel::Minimal:
      return "minimal";
    case ConformanceLevel::Discoverable:
      return "discoverable";
    case ConformanceLevel::Trusted:
      return "trusted";
  }
  // Reached only for a value outside the enumerators.
  return {};
}

// One object per issue, in the order of the issues, with the code taken from the rule table.
model::JsonArray issues_to_json(const std::vector<ValidationIssue>& issues) {
  model::JsonArray out;
  out.reserve(issues.size());
  for (const ValidationIssue& issue : issues) {
    model::JsonObject object;
    object.insert_or_assign("code", model::JsonValue(rule_code(issue.rule)));
    object.insert_or_assign("message", model::JsonValue(issue.message));
    object.insert_or_assign("path", model::JsonValue(issue.path));
    out.emplace_back(std::move(object));
  }
  return out;
}

std::expected<void, platform::IoError> write_validation_json(platform::OutputSink& out, bool valid,
                                                             std::optional<ConformanceLevel> level,
                                                             model::JsonArray errors, model::JsonArray warnings) {
  model::JsonObject report;
  report.insert_or_assign("conformanceLevel",
                          level ? model::JsonValue(conformance_level_name(*level)) : model::JsonValue(nullptr));
  report.insert_or_assign("errors", model::JsonValue(std::move(errors)));
  report.insert_or_assign("valid", model::JsonValue(valid));
  report.insert_or_assign("warnings", model::JsonValue(std::move(warnings)));
  model::JsonOutput output(out);
  model::JsonWriter writer(output, model::JsonLayout::Indented);
  writer.value(model::JsonValue(std::move(report)));
  output.put('\n');
  // The result of the write, either success or an IoError, is what finish() returns.
  return output.finish();
}

}  // namespace velmora::validate
