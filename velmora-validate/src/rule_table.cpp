/*
 * Holds, for each rule, its report code, whether it goes to the error or the warning list, and up
 * to four message formats, all in one constant table. The three lookups below each read the row at
 * the rule's numeric value, so the order of the table's rows must follow the order of RuleId.
 */
#include "rule_table.hpp"

#include <array>

namespace velmora::validate {
namespace {

// The list of the report that a rule's issues belong to.
enum class List : bool { Error, Warning };
// Short names, so that each table row reads as code, list, messages.
constexpr List E = List::Error;
constexpr List W = List::Warning;

// One row of the table; an aggregate, so the whole table is built at compile time.
struct RuleRow {
  // The code that the JSON report shows for the rule.
  std::string_view code;
  List list;
  // Message formats with {} where values go, in order; a rule with fewer than four messages leaves
  // the remaining slots as empty views, while spec-version uses all four.
  std::array<std::string_view, 4> messages;
};

// Indexed by RuleId.
constexpr std::array<RuleRow, kRuleCount> kRules{{
    {"spec-version",
     E,
     {"specVersion must not be empty", "specVersion must be in Major.Minor format (e.g., '1.0'), found {}",
      "specVersion major and minor components must be non-negative integers, found {}",
      "unsupported specVersion major version: {} (this implementation supports major version {})"}},
    {"host-member-missing", E, {"host.displayName is required and must not be empty"}},
    {"entry-member-missing",
     E,
     {"identifier is required and must not be empty", "type is required and must not be empty"}},
    {"entry-artifact-source",
     E,
     {"entry must have exactly one of 'url' or 'data'", "entry must have exactly one of 'url' or 'data', found both"}},
    {"entry-duplicate",
     E,
     {"duplicate identifier {} without version differentiation", "duplicate (identifier, version) pair: ({}, {})"}},
    {"entry-version-conflict", E, {"identifier {} cannot appear with and without version"}},
    {"identifier-not-uri", W, {"identifier SHOULD be a URN or URI"}},
    {"timestamp-invalid", E, {"{} is not a valid RFC 3339 datetime: {}"}},
    {"publisher-member-missing",
     E,
     {"publisher.identifier is required and must not be empty",
      "publisher.displayName is required and must not be empty"}},
    {"extension-key-invalid", E, {"extension key {} must be a valid URL or a reverse-DNS string"}},
    {"nested-depth-exceeded", E, {"nested catalog depth exceeds recommended limit of {}"}},
    {"nested-catalog-invalid", E, {"nested catalog data is not a valid Velmora: {}"}},
    {"digest-invalid", E, {"{}"}},
    {"entry-digest-missing", E, {"an entry carrying a signed trust manifest must include digest"}},
    {"policy-urls-invalid",
     E,
     {"{} must be an object whose privacyPolicyUrl and termsOfServiceUrl, when present, are strings"}},
    {"signature-member-missing", E, {"signature.{} is required and must not be empty"}},
    {"signature-signer-not-uri", E, {"signature.signer must be an absolute URI"}},
    {"signature-expiry-order", E, {"signature.expiresAt must be later than issuedAt"}},
    {"signature-form", E, {"jws must use detached compact serialization"}},
    {"signature-malformed", E, {"jws header must be base64url-encoded JSON declaring an 'alg': {}"}},
    {"signature-algorithm-forbidden", E, {"jws algorithm '{}' must be rejected"}},
    {"signature-b64", E, {"jws header must not contain 'b64'"}},
    {"signature-type", E, {"jws header typ must be {}, found {}"}},
    {"signature-expired", W, {"signature expired at {} and MUST NOT be accepted"}},
    {"signature-not-yet-valid", W, {"signature issuedAt {} is in the future and MUST NOT be accepted yet"}},
    {"manifest-contributor-missing", E, {"trust manifest contributor is required and must not be empty"}},
    {"manifest-contributor-not-uri", E, {"trust manifest contributor must be an absolute URI"}},
    {"manifest-not-substantive",
     E,
     {"trust manifest must contain at least one of a signature, a trustSchema, non-empty attestations or "
      "provenance, or non-empty extensions, and must otherwise be omitted entirely"}},
    {"manifest-member-missing", E, {"a trust manifest carrying a signature must include a subject"}},
    {"manifest-signer-mismatch", E, {"signature.signer {} must exactly equal the contributor {}"}},
    {"subject-member-missing", E, {"subject.{} is required and must not be empty"}},
    {"subject-mismatch",
     E,
     {"subject.identifier {} must equal the entry identifier {}", "subject.type {} must equal the entry type {}",
      "subject.digest {} must equal the entry digest {}",
      "subject.version {} must be present exactly when the entry version is and equal it ({})"}},
    {"trust-schema-member-missing",
     E,
     {"trustSchema.identifier must not be empty", "trustSchema.version must not be empty"}},
    {"attestation-member-missing", E, {"attestation type must not be empty", "attestation uri must not be empty"}},
    {"provenance-member-missing",
     E,
     {"provenance relation must not be empty", "provenance sourceId must not be empty"}},
    {"profile-signer",
     W,
     {"signer {} must be a root did:web DID with a lowercase ASCII domain and no port, path or IP"}},
    {"profile-algorithm", W, {"jws algorithm {} must be {}"}},
    {"profile-key-id", W, {"jws kid {} must be the signer {} followed by a fragment"}},
    {"profile-header-member", W, {"jws header must not contain '{}'"}},
}};

// The rule's enum value serves directly as the index, so no search is made.
const RuleRow& row(RuleId rule) { return kRules[static_cast<std::size_t>(rule)]; }

}  // namespace

// Codes are views of string literals, so they stay valid for the whole run of the program.
std::string_view rule_code(RuleId rule) { return row(rule).code; }

// The warning rules are identifier-not-uri, signature-expired, signature-not-yet-valid and the
// four profile rules; every other rule is an error.
bool rule_is_warning(RuleId rule) { return row(rule).list == List::Warning; }

// The reference names a rule and an index into its messages; e.g. entry-duplicate with index 1
// gives "duplicate (identifier, version) pair: ({}, {})", which has two places for values.
std::string_view message_format(MessageRef message) { return row(message.rule).messages[message.index]; }

}  // namespace velmora::validate
