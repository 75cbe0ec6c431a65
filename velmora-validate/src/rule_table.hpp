/*
 * Gives each rule's messages a compact handle and turns a handle into text. A MessageRef pairs a
 * RuleId with the message's place in that rule's row, message_format looks up the fmt format text
 * for that pair, and format_message fills the text's "{}" fields with the values given. The msg
 * namespace names every handle the validator reports, so callers pass a name such as
 * msg::kSignerNotUri to the context rather than a rule and an index.
 */
#pragma once
// The rule table: each rule's code, the list its issues go to, and its
// message texts. Messages are fmt format strings; every "{}" takes one
// inserted value.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "velmora/validate/rule_id.hpp"

namespace velmora::validate {

/// One message of one rule: the rule and the message's place in its row.
struct MessageRef {
  RuleId rule;
  // Place in the rule's row, counting from 0. SubjectMismatch, for example, has four messages at 0
  // to 3, one for each member compared.
  std::uint8_t index;
};

/// The format text of `message`.
std::string_view message_format(MessageRef message);

/// The text of `message` with `args` in its places.
template <class... Args>
std::string format_message(MessageRef message, const Args&... args) {
  // With no values the text comes back unformatted, so any braces in it stay as written instead of
  // being read as fields.
  if constexpr (sizeof...(Args) == 0) {
    return std::string(message_format(message));
  } else {
    // The text is known only at run time, so it goes through vformat. fmt throws fmt::format_error
    // when the text asks for more fields than `args` supplies, and it ignores extra values.
    return fmt::vformat(message_format(message), fmt::make_format_args(args...));
  }
}

// The messages by name.
namespace msg {
// Handles that share a rule, like these four, differ only in index, so each index must name a
// message that message_format holds for that rule.
inline constexpr MessageRef kSpecVersionEmpty{RuleId::SpecVersion, 0};
inline constexpr MessageRef kSpecVersionFormat{RuleId::SpecVersion, 1};
inline constexpr MessageRef kSpecVersionNotInteger{RuleId::SpecVersion, 2};
inline constexpr MessageRef kSpecVersionMajor{RuleId::SpecVersion, 3};
inline constexpr MessageRef kHostDisplayName{RuleId::HostMemberMissing, 0};
inline constexpr MessageRef kEntryIdentifier{RuleId::EntryMemberMissing, 0};
inline constexpr MessageRef kEntryType{RuleId::EntryMemberMissing, 1};
inline constexpr MessageRef kSourceNone{RuleId::EntryArtifactSource, 0};
inline constexpr MessageRef kSourceBoth{RuleId::EntryArtifactSource, 1};
inline constexpr MessageRef kDuplicateIdentifier{RuleId::EntryDuplicate, 0};
inline constexpr MessageRef kDuplicatePair{RuleId::EntryDuplicate, 1};
inline constexpr MessageRef kVersionConflict{RuleId::EntryVersionConflict, 0};
inline constexpr MessageRef kIdentifierNotUri{RuleId::IdentifierNotUri, 0};
inline constexpr MessageRef kTimestampInvalid{RuleId::TimestampInvalid, 0};
inline constexpr MessageRef kPublisherIdentifier{RuleId::PublisherMemberMissing, 0};
inline constexpr MessageRef kPublisherDisplayName{RuleId::PublisherMemberMissing, 1};
inline constexpr MessageRef kExtensionKey{RuleId::ExtensionKeyInvalid, 0};
inline constexpr MessageRef kNestedDepth{RuleId::NestedDepthExceeded, 0};
inline constexpr MessageRef kNestedCatalog{RuleId::NestedCatalogInvalid, 0};
inline constexpr MessageRef kDigestInvalid{RuleId::DigestInvalid, 0};
inline constexpr MessageRef kEntryDigestMissing{RuleId::EntryDigestMissing, 0};
inline constexpr MessageRef kPolicyUrls{RuleId::PolicyUrlsInvalid, 0};
// Takes one value, the member's name, as validate_signature passes it.
inline constexpr MessageRef kSignatureMember{RuleId::SignatureMemberMissing, 0};
inline constexpr MessageRef kSignerNotUri{RuleId::SignatureSignerNotUri, 0};
inline constexpr MessageRef kExpiryOrder{RuleId::SignatureExpiryOrder, 0};
inline constexpr MessageRef kSignatureForm{RuleId::SignatureForm, 0};
inline constexpr MessageRef kSignatureMalformed{RuleId::SignatureMalformed, 0};
inline constexpr MessageRef kAlgorithmForbidden{RuleId::SignatureAlgorithmForbidden, 0};
inline constexpr MessageRef kSignatureB64{RuleId::SignatureB64, 0};
// Takes two values: the quoted typ expected for the document kind, then the quoted typ found.
inline constexpr MessageRef kSignatureType{RuleId::SignatureType, 0};
inline constexpr MessageRef kSignatureExpired{RuleId::SignatureExpired, 0};
inline constexpr MessageRef kSignatureNotYetValid{RuleId::SignatureNotYetValid, 0};
inline constexpr MessageRef kContributorMissing{RuleId::ManifestContributorMissing, 0};
inline constexpr MessageRef kContributorNotUri{RuleId::ManifestContributorNotUri, 0};
inline constexpr MessageRef kNotSubstantive{RuleId::ManifestNotSubstantive, 0};
inline constexpr MessageRef kSubjectMissing{RuleId::ManifestMemberMissing, 0};
inline constexpr MessageRef kSignerMismatch{RuleId::ManifestSignerMismatch, 0};
inline constexpr MessageRef kSubjectMember{RuleId::SubjectMemberMissing, 0};
// The four SubjectMismatch messages each take two quoted values, the subject's first and then the
// entry's, in the order check_subject_matches_entry formats them.
inline constexpr MessageRef kSubjectIdentifier{RuleId::SubjectMismatch, 0};
inline constexpr MessageRef kSubjectType{RuleId::SubjectMismatch, 1};
inline constexpr MessageRef kSubjectDigest{RuleId::SubjectMismatch, 2};
inline constexpr MessageRef kSubjectVersion{RuleId::SubjectMismatch, 3};
inline constexpr MessageRef kTrustSchemaIdentifier{RuleId::TrustSchemaMemberMissing, 0};
inline constexpr MessageRef kTrustSchemaVersion{RuleId::TrustSchemaMemberMissing, 1};
inline constexpr MessageRef kAttestationType{RuleId::AttestationMemberMissing, 0};
inline constexpr MessageRef kAttestationUri{RuleId::AttestationMemberMissing, 1};
inline constexpr MessageRef kProvenanceRelation{RuleId::ProvenanceMemberMissing, 0};
inline constexpr MessageRef kProvenanceSourceId{RuleId::ProvenanceMemberMissing, 1};
// check_signer_profile raises the Profile* messages for a did-web-v1 signature. kProfileAlgorithm
// takes the quoted alg that was found and the profile's algorithm.
inline constexpr MessageRef kProfileSigner{RuleId::ProfileSigner, 0};
inline constexpr MessageRef kProfileAlgorithm{RuleId::ProfileAlgorithm, 0};
inline constexpr MessageRef kProfileKeyId{RuleId::ProfileKeyId, 0};
inline constexpr MessageRef kProfileHeaderMember{RuleId::ProfileHeaderMember, 0};
}  // namespace msg

}  // namespace velmora::validate
