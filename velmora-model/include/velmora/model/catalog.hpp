#pragma once
// The catalog document model: the catalog, its entries, hosts, publishers,
// signatures and trust manifests. Every record keeps the members of its JSON
// object that it does not name in `unknown_members`. How each member is read
// and written is declared once, in record_tables.hpp. Texts are held as
// CompactText, the 16-byte text of the JSON value model: a catalog holds
// hundreds of thousands of them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/model/json_value.hpp"

namespace velmora::model {

struct Signature {
  CompactText signer;
  CompactText profile;
  CompactText issued_at;
  std::optional<CompactText> expires_at;
  CompactText jws;
  JsonObject unknown_members;
};

struct Subject {
  CompactText identifier;
  std::optional<CompactText> version;
  CompactText type;
  CompactText digest;
  JsonObject unknown_members;
};

struct Attestation {
  CompactText type;
  CompactText uri;
  std::optional<CompactText> digest;
  std::optional<std::uint64_t> size;
  std::optional<CompactText> description;
  JsonObject unknown_members;
};

struct TrustSchema {
  CompactText identifier;
  CompactText version;
  std::optional<CompactText> governance_uri;
  std::vector<CompactText> verification_methods;
  JsonObject unknown_members;
};

struct ProvenanceLink {
  CompactText relation;
  CompactText source_id;
  std::optional<CompactText> source_digest;
  std::optional<CompactText> registry_uri;
  std::optional<CompactText> statement_uri;
  std::optional<CompactText> signature_ref;
  JsonObject unknown_members;
};

struct TrustManifest {
  CompactText contributor;
  std::optional<Subject> subject;
  std::optional<Signature> signature;
  std::optional<JsonValue> additional_signatures;
  std::optional<TrustSchema> trust_schema;
  std::vector<Attestation> attestations;
  std::vector<ProvenanceLink> provenance;
  std::optional<JsonObject> extensions;
  JsonObject unknown_members;
  /// The JSON object the manifest was read from, kept whole; absent for a
  /// manifest built in code. Never written, and not part of equality.
  std::optional<JsonValue> source_json;
};

/// The manifest's own `source_json` when reading it again gives a manifest
/// equal to this one in every member; nullptr otherwise (also when absent).
const JsonValue* get_source_json_if_unchanged(const TrustManifest& manifest);

struct HostInfo {
  CompactText display_name;
  std::optional<CompactText> identifier;
  std::optional<CompactText> documentation_url;
  std::optional<CompactText> logo_url;
  JsonObject unknown_members;
};

struct Publisher {
  CompactText identifier;
  CompactText display_name;
  std::optional<CompactText> identity_type;
  JsonObject unknown_members;
};

struct CatalogEntry {
  CompactText identifier;
  std::optional<CompactText> display_name;
  CompactText type;
  std::optional<CompactText> url;
  std::optional<JsonValue> data;
  std::optional<CompactText> version;
  std::optional<CompactText> description;
  std::vector<CompactText> tags;
  std::optional<Publisher> publisher;
  std::optional<CompactText> digest;
  std::vector<TrustManifest> trust_manifests;
  std::optional<CompactText> updated_at;
  std::optional<JsonObject> extensions;
  JsonObject unknown_members;
};

/// The catalog document.
struct Velmora {
  CompactText spec_version;
  std::optional<HostInfo> host;
  std::vector<CatalogEntry> entries;
  std::optional<Signature> signature;
  std::optional<JsonValue> additional_signatures;
  std::optional<JsonObject> extensions;
  JsonObject unknown_members;
};

}  // namespace velmora::model

#include "velmora/model/record_tables.hpp"
