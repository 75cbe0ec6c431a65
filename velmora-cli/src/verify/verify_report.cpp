#include "verify/verify_report.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "velmora/platform/unicode.hpp"

namespace velmora::cli {
namespace {

using validate::CheckResult;
using validate::CheckStatus;

// A text of the report that may hold document text (an identifier, a
// contributor, a reason quoting a document), kept on its line: its line
// feeds and carriage returns are written as the quoted form's escapes, \n
// and \r, as on a terminal; every other byte stays as it is.
std::string on_one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Only these two bytes are escaped; tabs and other control bytes pass through unchanged, so
    // "a\r\nb" comes out as one line.
    if (c == '\n' || c == '\r') {
      platform::append_quoted_escape(out, static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// "[ok] label", "[FAIL] label: reason" or "[??] label: reason"; nothing for an absent check.
std::optional<std::string> status_line(std::string_view label, const CheckResult& result) {
  // Absent leaves the switch and reaches the nullopt below; a Verified line carries no reason.
  switch (result.status()) {
    case CheckStatus::Verified:
      return fmt::format("[ok] {}", label);
    case CheckStatus::Failed:
      return fmt::format("[FAIL] {}: {}", label, on_one_line(result.reason()));
    case CheckStatus::Unverifiable:
      return fmt::format("[??] {}: {}", label, on_one_line(result.reason()));
    case CheckStatus::Absent:
      break;
  }
  return std::nullopt;
}

// Adds `indent` and the status line of `result` to `lines` unless the check is absent.
void add_status_line(std::vector<std::string>& lines, std::string_view indent, std::string_view label,
                     const CheckResult& result) {
  if (auto line = status_line(label, result)) lines.push_back(fmt::format("{}{}", indent, *line));
}

// Calls `visit` with every check the verdict considers.
template <class Visit>
void for_each_check(const validate::VerificationReport& report, Visit visit) {
  // The verdict folds with ||, so the order of visits does not change the flags it produces.
  visit(report.catalog_signature);
  for (const auto& entry : report.entries) {
    visit(entry.artifact);
    for (const auto& manifest : entry.manifests) {
      visit(manifest.signature);
      visit(manifest.release_binding);
    }
  }
}

}  // namespace

std::string render_verification_text(const validate::VerificationReport& report) {
  std::vector<std::string> lines;
  // The conformance line always comes first; for a report with no entries and an absent catalog
  // signature it is the only line.
  lines.push_back(fmt::format("conformance: {}", validate::conformance_level_name(report.conformance)));
  // An absent catalog signature drops the whole line, so the authorization note is shown only
  // alongside a present signature check.
  if (auto line = status_line("catalog signature", report.catalog_signature)) {
    lines.push_back(
        fmt::format("{} ({})", *line, report.catalog_authorized ? "authorized operator" : "operator not authorized"));
  }
  for (const auto& entry : report.entries) {
    // For example "tool (catalog.entries[3]), publisher-endorsed"; the identifier comes from the
    // document, so it is kept on one line.
    lines.push_back(fmt::format("{} (catalog.entries[{}]){}", on_one_line(entry.identifier), entry.index,
                                entry.publisher_endorsed ? ", publisher-endorsed" : ""));
    add_status_line(lines, "  ", "artifact digest", entry.artifact);
    // An empty manifest list gets an explicit line, so a reader can tell it apart from manifests
    // whose checks are all absent.
    if (entry.manifests.empty()) lines.emplace_back("  no trust manifests");
    for (const auto& manifest : entry.manifests) {
      lines.push_back(
          fmt::format("  {}{}", on_one_line(manifest.contributor), manifest.publisher ? ", publisher" : ""));
      // An absent signature is shown as "unsigned" rather than dropped as add_status_line would
      // drop it; an absent release binding is still dropped.
      if (manifest.signature.is(CheckStatus::Absent)) {
        lines.emplace_back("    unsigned");
      } else {
        add_status_line(lines, "    ", "signature", manifest.signature);
      }
      add_status_line(lines, "    ", "release binding", manifest.release_binding);
    }
  }
  // fmt::join puts the separator only between elements, so a one-line report contains no line feed
  // at all.
  return fmt::format("{}", fmt::join(lines, "\n"));
}

model::JsonValue render_verification_json(const validate::VerificationReport& report) {
  model::JsonArray entries;
  entries.reserve(report.entries.size());
  for (const auto& entry : report.entries) entries.push_back(entry_verification_json(entry));
  model::JsonArray errors;
  // Only each validation issue's message text reaches the JSON.
  for (auto& message : collect_error_messages(report.validation.errors)) errors.emplace_back(std::move(message));

  model::JsonObject object;
  // Keys are inserted in alphabetical order, the same order the header lists them in.
  object.insert_or_assign("catalogAuthorized", report.catalog_authorized);
  object.insert_or_assign("catalogSignature", check_result_json(report.catalog_signature));
  object.insert_or_assign("conformance", validate::conformance_level_name(report.conformance));
  object.insert_or_assign("entries", std::move(entries));
  object.insert_or_assign("errors", std::move(errors));
  object.insert_or_assign("valid", report.validation.valid);
  return object;
}

model::JsonValue entry_verification_json(const validate::EntryVerification& entry) {
  model::JsonArray manifests;
  manifests.reserve(entry.manifests.size());
  for (const auto& manifest : entry.manifests) manifests.push_back(manifest_verification_json(manifest));

  model::JsonObject object;
  object.insert_or_assign("artifact", check_result_json(entry.artifact));
  object.insert_or_assign("identifier", entry.identifier);
  object.insert_or_assign("index", entry.index);
  object.insert_or_assign("manifests", std::move(manifests));
  object.insert_or_assign("publisherEndorsed", entry.publisher_endorsed);
  return object;
}

model::JsonValue manifest_verification_json(const validate::ManifestVerification& manifest) {
  model::JsonObject object;
  object.insert_or_assign("contributor", manifest.contributor);
  object.insert_or_assign("index", manifest.index);
  object.insert_or_assign("publisher", manifest.publisher);
  object.insert_or_assign("release", check_result_json(manifest.release_binding));
  object.insert_or_assign("signature", check_result_json(manifest.signature));
  // A missing signer becomes JSON null rather than an omitted key, so every manifest object has
  // the same six keys.
  object.insert_or_assign("signer", manifest.signer ? model::JsonValue(*manifest.signer) : model::JsonValue());
  return object;
}

model::JsonValue check_result_json(const std::optional<CheckResult>& result) {
  // An empty optional and an Absent status both give JSON null, so a consumer cannot tell the two
  // apart.
  if (!result) return {};
  model::JsonObject object;
  switch (result->status()) {
    case CheckStatus::Absent:
      return {};
    case CheckStatus::Verified:
      object.insert_or_assign("result", "verified");
      break;
    case CheckStatus::Failed:
      // In both failing cases "reason" is inserted before "result", which keeps the keys
      // alphabetical.
      object.insert_or_assign("reason", result->reason());
      object.insert_or_assign("result", "failed");
      break;
    case CheckStatus::Unverifiable:
      object.insert_or_assign("reason", result->reason());
      object.insert_or_assign("result", "unverifiable");
      break;
  }
  return object;
}

std::vector<std::string> collect_error_messages(const std::vector<validate::ValidationIssue>& issues) {
  std::vector<std::string> messages;
  messages.reserve(issues.size());
  for (const auto& issue : issues) messages.push_back(issue.message);
  return messages;
}

VerificationVerdict verification_verdict(const validate::VerificationReport& report) {
  // An invalid catalog is a failure before any check is seen. For example, one Failed and one
  // Unverifiable check give failure true and inconclusive true.
  VerificationVerdict verdict{.failure = !report.validation.valid, .inconclusive = false};
  for_each_check(report, [&](const CheckResult& check) {
    verdict.failure = verdict.failure || check.is(CheckStatus::Failed);
    verdict.inconclusive = verdict.inconclusive || check.is(CheckStatus::Unverifiable);
  });
  return verdict;
}

}  // namespace velmora::cli
