#pragma once
// The catalog rules: one identifier per rule, each rule always an error or
// always a warning.

#include <cstdint>
#include <string_view>

namespace velmora::validate {

/// The 39 rules, in the order of their codes' table.
enum class RuleId : std::uint8_t {
  SpecVersion,
  HostMemberMissing,
  EntryMemberMissing,
  EntryArtifactSource,
  EntryDuplicate,
  EntryVersionConflict,
  IdentifierNotUri,
  TimestampInvalid,
  PublisherMemberMissing,
  ExtensionKeyInvalid,
  NestedDepthExceeded,
  NestedCatalogInvalid,
  DigestInvalid,
  EntryDigestMissing,
  PolicyUrlsInvalid,
  SignatureMemberMissing,
  SignatureSignerNotUri,
  SignatureExpiryOrder,
  SignatureForm,
  SignatureMalformed,
  SignatureAlgorithmForbidden,
  SignatureB64,
  SignatureType,
  SignatureExpired,
  SignatureNotYetValid,
  ManifestContributorMissing,
  ManifestContributorNotUri,
  ManifestNotSubstantive,
  ManifestMemberMissing,
  ManifestSignerMismatch,
  SubjectMemberMissing,
  SubjectMismatch,
  TrustSchemaMemberMissing,
  AttestationMemberMissing,
  ProvenanceMemberMissing,
  ProfileSigner,
  ProfileAlgorithm,
  ProfileKeyId,
  ProfileHeaderMember,
};

inline constexpr std::size_t kRuleCount = 39;

/// The rule's code as reports show it, e.g. "entry-duplicate".
std::string_view rule_code(RuleId rule);

/// True for the rules whose issues are warnings; false for those whose
/// issues are errors.
bool rule_is_warning(RuleId rule);

}  // namespace velmora::validate
