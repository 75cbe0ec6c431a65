/*
 * Runs validate. It reads the catalog from a path or the input, validates it, and reports as text
 * or JSON, ending with status 0 for a valid catalog and 1 otherwise. A document that cannot be
 * read or parsed also ends with 1. With JSON this is a one-error report; otherwise it is a
 * parse-failure line on the error stream.
 */
#include "velmora/validate/validate.hpp"

#include <fmt/format.h>

#include "commands/catalog_document.hpp"
#include "commands/titled_list.hpp"
#include "lib/keep_until_exit.hpp"
#include "velmora/cli/validate_command.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/validate/report_json.hpp"

namespace velmora::cli {
namespace {

// The JSON report of a document that could not be read or parsed.
RunOutcome report_unreadable_as_json(const std::string& path, const model::ModelError& error, CommandStreams streams) {
  model::JsonObject issue;
  // A parse failure has no issue code, so "code" is null.
  issue.insert_or_assign("code", nullptr);
  issue.insert_or_assign("message", fmt::format("failed to parse input: {}", error.text()));
  // The path is shown through `platform::shown_url`, as in the other messages.
  issue.insert_or_assign("path", platform::shown_url(path));
  model::JsonArray errors;
  errors.push_back(model::JsonValue(std::move(issue)));
  // The report is marked invalid, with no conformance level and no warnings.
  return status_after(validate::write_validation_json(streams.output, false, std::nullopt, std::move(errors), {}), 1);
}

RunOutcome report_as_text(const validate::ValidationReport& report, CommandStreams streams) {
  std::string text = fmt::format("catalog is {}\nconformance: {}\n", report.valid ? "valid" : "invalid",
                                 validate::conformance_level_name(report.conformance));
  // Errors are listed only for an invalid catalog, while warnings appear whenever there are any,
  // even on a valid one.
  if (!report.valid) append_titled_list(text, "errors", report.errors);
  if (!report.warnings.empty()) append_titled_list(text, "warnings", report.warnings);
  // A valid report goes to the output with status 0, and an invalid one goes to the error stream
  // with status 1.
  return status_after(write_message(report.valid ? streams.output : streams.error, text), report.valid ? 0 : 1);
}

}  // namespace

RunOutcome run_validate(const std::string& path, bool json, CommandStreams streams) {
  auto catalog = read_catalog_document(path, streams.input);
  if (!catalog) {
    if (json) return report_unreadable_as_json(path, catalog.error(), streams);
    return status_after(write_line(streams.error, "{}", parse_failure_message(path, catalog.error())), 1);
  }
  const validate::ValidationReport report = validate::validate(keep_until_exit(std::move(*catalog)));
  if (!json) return report_as_text(report, streams);
  // The JSON form always goes to the output, even for an invalid catalog; only the status
  // separates 1 from 0.
  return status_after(validate::write_validation_json(streams.output, report.valid, report.conformance,
                                                      validate::issues_to_json(report.errors),
                                                      validate::issues_to_json(report.warnings)),
                      report.valid ? 0 : 1);
}

}  // namespace velmora::cli
