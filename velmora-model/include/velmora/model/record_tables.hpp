/*
 * Gives each record of the catalog model a RecordTable specialization. kExpecting is the text an
 * "invalid type" error names when a value that should hold the record is not an object. kMembers
 * is a tuple that pairs each JSON member name with the record's field and its member type. The
 * readers look each name they meet up in kMembers and send names not found to unknown_members,
 * while the writers go through the same tuple in declaration order, so a member added here is both
 * read and written. Nested record members such as Subject, Signature or Publisher resolve through
 * their own specializations.
 */
#pragma once
// The member table of every record of the catalog document model.

#include "velmora/model/catalog.hpp"
#include "velmora/model/member_table.hpp"

namespace velmora::model {

template <>
struct RecordTable<Signature> {
  // This text becomes the expected part of the error: for example, an array where a Signature
  // belongs fails with "invalid type: ..., expected struct Signature".
  static constexpr std::string_view kExpecting = "struct Signature";
  // A Signature is also what the text of a "velmora.signature" annotation is read into, and there
  // a named member given twice fails with "duplicate field".
  static constexpr auto kMembers = std::tuple{
      Member<Signature, CompactText>{"signer", &Signature::signer},
      Member<Signature, CompactText>{"profile", &Signature::profile},
      Member<Signature, CompactText>{"issuedAt", &Signature::issued_at},
      Member<Signature, OptionalText>{"expiresAt", &Signature::expires_at},
      Member<Signature, CompactText>{"jws", &Signature::jws},
  };
};

template <>
struct RecordTable<Subject> {
  static constexpr std::string_view kExpecting = "struct Subject";
  static constexpr auto kMembers = std::tuple{
      Member<Subject, CompactText>{"identifier", &Subject::identifier},
      Member<Subject, OptionalText>{"version", &Subject::version},
      Member<Subject, CompactText>{"type", &Subject::type},
      Member<Subject, CompactText>{"digest", &Subject::digest},
  };
};

template <>
struct RecordTable<Attestation> {
  static constexpr std::string_view kExpecting = "struct Attestation";
  // The size is read from an unsigned number, or from a signed one of zero or more. A negative
  // number fails as an invalid value for u64, and null leaves the size absent.
  static constexpr auto kMembers = std::tuple{
      Member<Attestation, CompactText>{"type", &Attestation::type},
      Member<Attestation, CompactText>{"uri", &Attestation::uri},
      Member<Attestation, OptionalText>{"digest", &Attestation::digest},
      Member<Attestation, std::optional<std::uint64_t>>{"size", &Attestation::size},
      Member<Attestation, OptionalText>{"description", &Attestation::description},
  };
};

template <>
struct RecordTable<TrustSchema> {
  static constexpr std::string_view kExpecting = "struct TrustSchema";
  // verificationMethods must be an array of strings; any other value fails with "invalid type:
  // ..., expected a sequence".
  static constexpr auto kMembers = std::tuple{
      Member<TrustSchema, CompactText>{"identifier", &TrustSchema::identifier},
      Member<TrustSchema, CompactText>{"version", &TrustSchema::version},
      Member<TrustSchema, OptionalText>{"governanceUri", &TrustSchema::governance_uri},
      Member<TrustSchema, std::vector<CompactText>>{"verificationMethods", &TrustSchema::verification_methods},
  };
};

template <>
struct RecordTable<ProvenanceLink> {
  static constexpr std::string_view kExpecting = "struct ProvenanceLink";
  static constexpr auto kMembers = std::tuple{
      Member<ProvenanceLink, CompactText>{"relation", &ProvenanceLink::relation},
      Member<ProvenanceLink, CompactText>{"sourceId", &ProvenanceLink::source_id},
      Member<ProvenanceLink, OptionalText>{"sourceDigest", &ProvenanceLink::source_digest},
      Member<ProvenanceLink, OptionalText>{"registryUri", &ProvenanceLink::registry_uri},
      Member<ProvenanceLink, OptionalText>{"statementUri", &ProvenanceLink::statement_uri},
      Member<ProvenanceLink, OptionalText>{"signatureRef", &ProvenanceLink::signature_ref},
  };
};

template <>
struct RecordTable<TrustManifest> {
  static constexpr std::string_view kExpecting = "struct TrustManifest";
  // A manifest read as an element of trustManifests is read in place, and the object then becomes
  // its source_json. source_json has no entry here, so it is neither read as a member nor written
  // through this table. additionalSignatures keeps any JSON value as it stands, while extensions
  // must be an object or it fails with "expected a map".
  static constexpr auto kMembers = std::tuple{
      Member<TrustManifest, CompactText>{"contributor", &TrustManifest::contributor},
      Member<TrustManifest, std::optional<Subject>>{"subject", &TrustManifest::subject},
      Member<TrustManifest, std::optional<Signature>>{"signature", &TrustManifest::signature},
      Member<TrustManifest, std::optional<JsonValue>>{"additionalSignatures", &TrustManifest::additional_signatures},
      Member<TrustManifest, std::optional<TrustSchema>>{"trustSchema", &TrustManifest::trust_schema},
      Member<TrustManifest, std::vector<Attestation>>{"attestations", &TrustManifest::attestations},
      Member<TrustManifest, std::vector<ProvenanceLink>>{"provenance", &TrustManifest::provenance},
      Member<TrustManifest, std::optional<JsonObject>>{"extensions", &TrustManifest::extensions},
  };
};

template <>
struct RecordTable<HostInfo> {
  static constexpr std::string_view kExpecting = "struct HostInfo";
  // HostInfo is also what the text of a "velmora.host" annotation is read into, where a member
  // named here given twice fails with "duplicate field".
  static constexpr auto kMembers = std::tuple{
      Member<HostInfo, CompactText>{"displayName", &HostInfo::display_name},
      Member<HostInfo, OptionalText>{"identifier", &HostInfo::identifier},
      Member<HostInfo, OptionalText>{"documentationUrl", &HostInfo::documentation_url},
      Member<HostInfo, OptionalText>{"logoUrl", &HostInfo::logo_url},
  };
};

template <>
struct RecordTable<Publisher> {
  static constexpr std::string_view kExpecting = "struct Publisher";
  static constexpr auto kMembers = std::tuple{
      Member<Publisher, CompactText>{"identifier", &Publisher::identifier},
      Member<Publisher, CompactText>{"displayName", &Publisher::display_name},
      Member<Publisher, OptionalText>{"identityType", &Publisher::identity_type},
  };
};

template <>
struct RecordTable<CatalogEntry> {
  static constexpr std::string_view kExpecting = "struct CatalogEntry";
  // The readers mark each member they meet as one bit of a 32-bit mask, by its index in this
  // tuple, so no table may grow past 32 members; this one, the longest, has 13.
  static constexpr auto kMembers = std::tuple{
      Member<CatalogEntry, CompactText>{"identifier", &CatalogEntry::identifier},
      Member<CatalogEntry, OptionalText>{"displayName", &CatalogEntry::display_name},
      Member<CatalogEntry, CompactText>{"type", &CatalogEntry::type},
      Member<CatalogEntry, OptionalText>{"url", &CatalogEntry::url},
      Member<CatalogEntry, std::optional<JsonValue>>{"data", &CatalogEntry::data},
      Member<CatalogEntry, OptionalText>{"version", &CatalogEntry::version},
      Member<CatalogEntry, OptionalText>{"description", &CatalogEntry::description},
      Member<CatalogEntry, std::vector<CompactText>>{"tags", &CatalogEntry::tags},
      Member<CatalogEntry, std::optional<Publisher>>{"publisher", &CatalogEntry::publisher},
      Member<CatalogEntry, OptionalText>{"digest", &CatalogEntry::digest},
      Member<CatalogEntry, std::vector<TrustManifest>>{"trustManifests", &CatalogEntry::trust_manifests},
      Member<CatalogEntry, OptionalText>{"updatedAt", &CatalogEntry::updated_at},
      Member<CatalogEntry, std::optional<JsonObject>>{"extensions", &CatalogEntry::extensions},
  };
};

template <>
struct RecordTable<Velmora> {
  static constexpr std::string_view kExpecting = "struct Velmora";
  // entries is the only member in these tables given WriteRule::Always, the rule the writers check
  // before writing it. A list of CatalogEntry longer than kRecordsPerPiece is written in pieces on
  // several threads, each piece holding at most that many entries.
  static constexpr auto kMembers = std::tuple{
      Member<Velmora, CompactText>{"specVersion", &Velmora::spec_version},
      Member<Velmora, std::optional<HostInfo>>{"host", &Velmora::host},
      Member<Velmora, std::vector<CatalogEntry>>{"entries", &Velmora::entries, WriteRule::Always},
      Member<Velmora, std::optional<Signature>>{"signature", &Velmora::signature},
      Member<Velmora, std::optional<JsonValue>>{"additionalSignatures", &Velmora::additional_signatures},
      Member<Velmora, std::optional<JsonObject>>{"extensions", &Velmora::extensions},
  };
};

}  // namespace velmora::model
