#pragma once
// The catalog document model: the catalog, its entries, hosts, publishers,
// signatures and trust manifests. Every record keeps the members of its JSON
// object that it does not name in `unknown_members`. How each member is read
// and written is declared once, in record_tables.hpp.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/model/json_value.hpp"

namespace velmora::model {

struct Signature {
  std::string signer;
  std::string profile;
  std::string issued_at;
  std::optional<std::string> expires_at;
  std::string jws;
  JsonObject unknown_members;
};

struct Subject {
  std::string identifier;
  std::optional<std::string> version;
  std::string type;
  std::string digest;
  JsonObject unknown_members;
};

struct Attestation {
  std::string type;
  std::string uri;
  std::optional<std::string> digest;
  std::optional<std::uint64_t> size;
  std::optional<std::string> description;
  JsonObject unknown_members;
};

struct TrustSchema {
  std::string identifier;
  std::string version;
  std::optional<std::string> governance_uri;
  std::vector<std::string> verification_methods;
  JsonObject unknown_members;
};

struct ProvenanceLink {
  std::string relation;
  std::string source_id;
  std::optional<std::string> source_digest;
  std::optional<std::string> registry_uri;
  std::optional<std::string> statement_uri;
  std::optional<std::string> signature_ref;
  JsonObject unknown_members;
};

struct TrustManifest {
  std::string contributor;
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
  std::string display_name;
  std::optional<std::string> identifier;
  std::optional<std::string> documentation_url;
  std::optional<std::string> logo_url;
  JsonObject unknown_members;
};

struct Publisher {
  std::string identifier;
  std::string display_name;
  std::optional<std::string> identity_type;
  JsonObject unknown_members;
};

struct CatalogEntry {
  std::string identifier;
  std::optional<std::string> display_name;
  std::string type;
  std::optional<std::string> url;
  std::optional<JsonValue> data;
  std::optional<std::string> version;
  std::optional<std::string> description;
  std::vector<std::string> tags;
  std::optional<Publisher> publisher;
  std::optional<std::string> digest;
  std::vector<TrustManifest> trust_manifests;
  std::optional<std::string> updated_at;
  std::optional<JsonObject> extensions;
  JsonObject unknown_members;
};

/// The catalog document.
struct Velmora {
  std::string spec_version;
  std::optional<HostInfo> host;
  std::vector<CatalogEntry> entries;
  std::optional<Signature> signature;
  std::optional<JsonValue> additional_signatures;
  std::optional<JsonObject> extensions;
  JsonObject unknown_members;
};

}  // namespace velmora::model

#include "velmora/model/record_tables.hpp"
