/*
 * Validates the trust manifests of one catalog entry. validate_trust_manifest steps the context's
 * path into each manifest and runs check_manifest on it. check_manifest checks the contributor,
 * the signature (through validate_signature), whether an unsigned manifest carries any content,
 * the subject, the trust schema, attestations and provenance, and whether the subject agrees with
 * the entry. For did-web-v1 signatures it also raises check_signer_profile's warnings. After the
 * loop, the entry's digest is required once any manifest is signed. Every report goes through the
 * context, at a path relative to whichever PathStep is open.
 */
#include "trust_manifest_rules.hpp"

#include <fmt/format.h>

#include "field_checks.hpp"
#include "patterns.hpp"
#include "quoted.hpp"
#include "signature_rules.hpp"
#include "velmora/validate/did_web.hpp"
#include "velmora/validate/subject_match.hpp"
#include "velmora/validate/timestamp.hpp"

namespace velmora::validate {
namespace {

constexpr std::string_view kSignerProfile = "did-web-v1";
constexpr std::string_view kProfileAlgorithm = "ES256";
constexpr std::string_view kForbiddenHeaderMembers[] = {"jku", "jwk", "x5u", "x5c"};

// The key id names a key of the signer: the signer, "#", and a fragment
// without '#', '/' or '?'.
bool is_signer_key_id(std::string_view kid, std::string_view signer) {
  // With signer "did:web:a.example", "did:web:a.example#k1" passes. "did:web:a.example#" fails as
  // too short, and "did:web:a.example#k/1" fails because of the '/'.
  if (kid.size() <= signer.size() + 1 || !kid.starts_with(signer) || kid[signer.size()] != '#') return false;
  return kid.substr(signer.size() + 1).find_first_of("#/?") == std::string_view::npos;
}

// The warnings of a signed did-web-v1 manifest; the context's path is the signature's.
void check_signer_profile(ValidationContext& context, const model::Signature& signature, const JwsHeader& header) {
  if (!is_root_did_web(signature.signer)) context.report(msg::kProfileSigner, ".signer", quoted(signature.signer));
  // An alg of "none" is excluded here because validate_signature has already reported it as
  // forbidden.
  if (header.alg != kProfileAlgorithm && !is_none_algorithm(header.alg)) {
    context.report(msg::kProfileAlgorithm, ".jws", quoted(header.alg), kProfileAlgorithm);
  }
  // An empty kid also fails, since it cannot be longer than the signer.
  if (!is_signer_key_id(header.kid, signature.signer)) {
    context.report(msg::kProfileKeyId, ".jws", quoted(header.kid), quoted(signature.signer));
  }
  for (std::string_view member : kForbiddenHeaderMembers) {
    if (header.members.contains(member)) context.report(msg::kProfileHeaderMember, ".jws", member);
  }
  // parse_rfc3339 is used instead of validate_timestamp, so a bad timestamp that
  // validate_signature already reported raises nothing more here; unparsable times are simply
  // skipped.
  const auto issued = parse_rfc3339(signature.issued_at);
  if (issued && *issued > context.now) {
    context.report(msg::kSignatureNotYetValid, ".issuedAt", quoted(signature.issued_at));
  }
  if (signature.expires_at) {
    const auto expires = parse_rfc3339(*signature.expires_at);
    // An expiry equal to now counts as expired, while an issue time equal to now is still valid.
    if (expires && *expires <= context.now) {
      context.report(msg::kSignatureExpired, ".expiresAt", quoted(*signature.expires_at));
    }
  }
}

// The rules of one manifest; the context's path is the manifest's.
void check_manifest(ValidationContext& context, const model::CatalogEntry& entry, const model::TrustManifest& m) {
  validate_extension_keys(context, m.extensions, ".extensions");
  if (m.contributor.empty()) {
    context.report(msg::kContributorMissing, ".contributor");
  } else if (!matches_uri_pattern(m.contributor)) {
    context.report(msg::kContributorNotUri, ".contributor");
  }

  std::optional<JwsHeader> header;
  if (m.signature) {
    // A signed manifest must name its subject, while an unsigned one may leave it out.
    if (!m.subject) context.report(msg::kSubjectMissing, ".subject");
    {
      // The step lasts only for this block, so validate_signature's paths get the "signature"
      // prefix, while the signer mismatch below writes its path out in full.
      PathStep step(context, "signature");
      header = validate_signature(context, *m.signature, SignedDocumentKind::TrustManifest);
    }
    if (!m.signature->signer.empty() && m.signature->signer != m.contributor) {
      context.report(msg::kSignerMismatch, ".signature.signer", quoted(m.signature->signer), quoted(m.contributor));
    }
  } else if (!m.trust_schema && m.attestations.empty() && m.provenance.empty() &&
             (!m.extensions || m.extensions->empty())) {
    // An unsigned manifest must carry at least one of these: a trust schema, an attestation, a
    // provenance link or a non-empty extensions object. The issue is reported at the manifest's
    // own path.
    context.report(msg::kNotSubstantive, "");
  }

  if (m.subject) {
    const std::pair<std::string_view, const model::CompactText*> required[] = {
        {"identifier", &m.subject->identifier},
        {"type", &m.subject->type},
        {"digest", &m.subject->digest},
    };
    for (const auto& [name, text] : required) {
      if (text->empty()) context.report(msg::kSubjectMember, fmt::format(".subject.{}", name), name);
    }
    // The digest syntax check still runs when the digest was just reported as missing.
    validate_digest_syntax(context, m.subject->digest, ".subject.digest");
  }
  if (m.trust_schema) {
    if (m.trust_schema->identifier.empty()) context.report(msg::kTrustSchemaIdentifier, ".trustSchema.identifier");
    if (m.trust_schema->version.empty()) context.report(msg::kTrustSchemaVersion, ".trustSchema.version");
  }
  for (std::size_t k = 0; k < m.attestations.size(); ++k) {
    const model::Attestation& a = m.attestations[k];
    PathStep step(context, "attestations", k);
    if (a.type.empty()) context.report(msg::kAttestationType, ".type");
    if (a.uri.empty()) context.report(msg::kAttestationUri, ".uri");
    if (a.digest) validate_digest_syntax(context, *a.digest, ".digest");
  }
  for (std::size_t k = 0; k < m.provenance.size(); ++k) {
    const model::ProvenanceLink& link = m.provenance[k];
    PathStep step(context, "provenance", k);
    if (link.relation.empty()) context.report(msg::kProvenanceRelation, ".relation");
    if (link.source_id.empty()) context.report(msg::kProvenanceSourceId, ".sourceId");
    if (link.source_digest) validate_digest_syntax(context, *link.source_digest, ".sourceDigest");
  }
  if (m.subject) {
    // The mismatch messages arrive already formatted, so they go in through report_text under the
    // SubjectMismatch rule.
    for (SubjectMismatch& mismatch : check_subject_matches_entry(entry, *m.subject)) {
      context.report_text(RuleId::SubjectMismatch, fmt::format(".subject.{}", mismatch.member),
                          std::move(mismatch.message));
    }
  }
  // header is set only inside the m.signature branch, so *m.signature is present here.
  if (header && m.signature->profile == kSignerProfile) {
    PathStep step(context, "signature");
    check_signer_profile(context, *m.signature, *header);
  }
}

}  // namespace

void validate_trust_manifest(ValidationContext& context, const model::CatalogEntry& entry) {
  // The entry's digest syntax is checked once, before any manifest, with an empty view passed when
  // there is no digest.
  validate_digest_syntax(context, entry.digest ? std::string_view(*entry.digest) : std::string_view(), ".digest");
  bool signed_manifest = false;
  for (std::size_t j = 0; j < entry.trust_manifests.size(); ++j) {
    const model::TrustManifest& manifest = entry.trust_manifests[j];
    PathStep step(context, "trustManifests", j);
    check_manifest(context, entry, manifest);
    // A single signed manifest is enough to set the flag.
    signed_manifest = signed_manifest || manifest.signature.has_value();
  }
  // Reported once per entry after all manifests are checked, however many of them are signed.
  if (signed_manifest && (!entry.digest || entry.digest->empty())) {
    context.report(msg::kEntryDigestMissing, ".digest");
  }
}

}  // namespace velmora::validate
