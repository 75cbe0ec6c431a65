#pragma once
// The member table of every record of the catalog document model.

#include "velmora/model/catalog.hpp"
#include "velmora/model/member_table.hpp"

namespace velmora::model {

template <>
struct RecordTable<Signature> {
  static constexpr std::string_view kExpecting = "struct Signature";
  static constexpr auto kMembers = std::tuple{
      Member<Signature, std::string>{"signer", &Signature::signer},
      Member<Signature, std::string>{"profile", &Signature::profile},
      Member<Signature, std::string>{"issuedAt", &Signature::issued_at},
      Member<Signature, std::optional<std::string>>{"expiresAt", &Signature::expires_at},
      Member<Signature, std::string>{"jws", &Signature::jws},
  };
};

template <>
struct RecordTable<Subject> {
  static constexpr std::string_view kExpecting = "struct Subject";
  static constexpr auto kMembers = std::tuple{
      Member<Subject, std::string>{"identifier", &Subject::identifier},
      Member<Subject, std::optional<std::string>>{"version", &Subject::version},
      Member<Subject, std::string>{"type", &Subject::type},
      Member<Subject, std::string>{"digest", &Subject::digest},
  };
};

template <>
struct RecordTable<Attestation> {
  static constexpr std::string_view kExpecting = "struct Attestation";
  static constexpr auto kMembers = std::tuple{
      Member<Attestation, std::string>{"type", &Attestation::type},
      Member<Attestation, std::string>{"uri", &Attestation::uri},
      Member<Attestation, std::optional<std::string>>{"digest", &Attestation::digest},
      Member<Attestation, std::optional<std::uint64_t>>{"size", &Attestation::size},
      Member<Attestation, std::optional<std::string>>{"description", &Attestation::description},
  };
};

template <>
struct RecordTable<TrustSchema> {
  static constexpr std::string_view kExpecting = "struct TrustSchema";
  static constexpr auto kMembers = std::tuple{
      Member<TrustSchema, std::string>{"identifier", &TrustSchema::identifier},
      Member<TrustSchema, std::string>{"version", &TrustSchema::version},
      Member<TrustSchema, std::optional<std::string>>{"governanceUri", &TrustSchema::governance_uri},
      Member<TrustSchema, std::vector<std::string>>{"verificationMethods", &TrustSchema::verification_methods},
  };
};

template <>
struct RecordTable<ProvenanceLink> {
  static constexpr std::string_view kExpecting = "struct ProvenanceLink";
  static constexpr auto kMembers = std::tuple{
      Member<ProvenanceLink, std::string>{"relation", &ProvenanceLink::relation},
      Member<ProvenanceLink, std::string>{"sourceId", &ProvenanceLink::source_id},
      Member<ProvenanceLink, std::optional<std::string>>{"sourceDigest", &ProvenanceLink::source_digest},
      Member<ProvenanceLink, std::optional<std::string>>{"registryUri", &ProvenanceLink::registry_uri},
      Member<ProvenanceLink, std::optional<std::string>>{"statementUri", &ProvenanceLink::statement_uri},
      Member<ProvenanceLink, std::optional<std::string>>{"signatureRef", &ProvenanceLink::signature_ref},
  };
};

template <>
struct RecordTable<TrustManifest> {
  static constexpr std::string_view kExpecting = "struct TrustManifest";
  static constexpr auto kMembers = std::tuple{
      Member<TrustManifest, std::string>{"contributor", &TrustManifest::contributor},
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
  static constexpr auto kMembers = std::tuple{
      Member<HostInfo, std::string>{"displayName", &HostInfo::display_name},
      Member<HostInfo, std::optional<std::string>>{"identifier", &HostInfo::identifier},
      Member<HostInfo, std::optional<std::string>>{"documentationUrl", &HostInfo::documentation_url},
      Member<HostInfo, std::optional<std::string>>{"logoUrl", &HostInfo::logo_url},
  };
};

template <>
struct RecordTable<Publisher> {
  static constexpr std::string_view kExpecting = "struct Publisher";
  static constexpr auto kMembers = std::tuple{
      Member<Publisher, std::string>{"identifier", &Publisher::identifier},
      Member<Publisher, std::string>{"displayName", &Publisher::display_name},
      Member<Publisher, std::optional<std::string>>{"identityType", &Publisher::identity_type},
  };
};

template <>
struct RecordTable<CatalogEntry> {
  static constexpr std::string_view kExpecting = "struct CatalogEntry";
  static constexpr auto kMembers = std::tuple{
      Member<CatalogEntry, std::string>{"identifier", &CatalogEntry::identifier},
      Member<CatalogEntry, std::optional<std::string>>{"displayName", &CatalogEntry::display_name},
      Member<CatalogEntry, std::string>{"type", &CatalogEntry::type},
      Member<CatalogEntry, std::optional<std::string>>{"url", &CatalogEntry::url},
      Member<CatalogEntry, std::optional<JsonValue>>{"data", &CatalogEntry::data},
      Member<CatalogEntry, std::optional<std::string>>{"version", &CatalogEntry::version},
      Member<CatalogEntry, std::optional<std::string>>{"description", &CatalogEntry::description},
      Member<CatalogEntry, std::vector<std::string>>{"tags", &CatalogEntry::tags},
      Member<CatalogEntry, std::optional<Publisher>>{"publisher", &CatalogEntry::publisher},
      Member<CatalogEntry, std::optional<std::string>>{"digest", &CatalogEntry::digest},
      Member<CatalogEntry, std::vector<TrustManifest>>{"trustManifests", &CatalogEntry::trust_manifests},
      Member<CatalogEntry, std::optional<std::string>>{"updatedAt", &CatalogEntry::updated_at},
      Member<CatalogEntry, std::optional<JsonObject>>{"extensions", &CatalogEntry::extensions},
  };
};

template <>
struct RecordTable<Velmora> {
  static constexpr std::string_view kExpecting = "struct Velmora";
  static constexpr auto kMembers = std::tuple{
      Member<Velmora, std::string>{"specVersion", &Velmora::spec_version},
      Member<Velmora, std::optional<HostInfo>>{"host", &Velmora::host},
      Member<Velmora, std::vector<CatalogEntry>>{"entries", &Velmora::entries, WriteRule::Always},
      Member<Velmora, std::optional<Signature>>{"signature", &Velmora::signature},
      Member<Velmora, std::optional<JsonValue>>{"additionalSignatures", &Velmora::additional_signatures},
      Member<Velmora, std::optional<JsonObject>>{"extensions", &Velmora::extensions},
  };
};

}  // namespace velmora::model
