#pragma once
// The verify command's report of a verification run, as text for people or
// as a JSON value, and the verdict that decides its exit status.

#include <optional>
#include <string>
#include <vector>

#include "velmora/model/json_value.hpp"
#include "velmora/validate/verify_catalog.hpp"

namespace velmora::cli {

/// Whether any considered check failed (an invalid catalog included) and
/// whether any was unverifiable; the two are independent.
struct VerificationVerdict {
  bool failure = false;
  bool inconclusive = false;

  friend bool operator==(const VerificationVerdict&, const VerificationVerdict&) = default;
};

/// The text report: the conformance line, the catalog signature, then each
/// entry with its artifact check and its trust manifests. Lines are joined
/// with line feeds; no line feed follows the last one. The line feeds and
/// carriage returns of identifiers, contributors and reasons are shown as
/// \n and \r, so that no document text starts a line of its own. Never fails.
std::string render_verification_text(const validate::VerificationReport& report);

/// The report as a JSON object: catalogAuthorized, catalogSignature,
/// conformance, entries, errors (the validation errors' messages) and valid.
model::JsonValue render_verification_json(const validate::VerificationReport& report);

/// The JSON object of one entry: artifact, identifier, index, manifests,
/// publisherEndorsed.
model::JsonValue entry_verification_json(const validate::EntryVerification& entry);

/// The JSON object of one trust manifest: contributor, index, publisher,
/// release, signature, signer.
model::JsonValue manifest_verification_json(const validate::ManifestVerification& manifest);

/// {"result": "verified"}, or {"reason": ..., "result": "failed" or
/// "unverifiable"}; JSON null for an absent check or for nothing.
model::JsonValue check_result_json(const std::optional<validate::CheckResult>& result);

/// The messages of `issues`, in order.
std::vector<std::string> collect_error_messages(const std::vector<validate::ValidationIssue>& issues);

/// The verdict of `report` over the catalog signature, every artifact and
/// every manifest's signature and release binding (absent ones skipped).
VerificationVerdict verification_verdict(const validate::VerificationReport& report);

}  // namespace velmora::cli
