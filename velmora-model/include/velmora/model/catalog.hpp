#pragma once
// The catalog document model: the catalog, its entries, hosts, publishers,
// signatures and trust manifests. Every record keeps the members of its JSON
// object that it does not name in `unknown_members`. How each member is read
// and written is declared once, in record_tables.hpp. Texts are held as
// CompactText, the 16-byte text of the JSON value model: a catalog holds
// hundreds of thousands of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/model/json_value.hpp"
#include "velmora/model/optional_text.hpp"

namespace velmora::model {

/// The most levels of catalogs nested below a top catalog (in its entries'
/// data, or behind their urls) that are validated or loaded.
inline constexpr std::size_t kMaxNestingDepth = 4;

struct Signature {
  CompactText signer;
  CompactText profile;
  CompactText issued_at;
  OptionalText expires_at;
  CompactText jws;
  JsonObject unknown_members;
};

struct Subject {
  CompactText identifier;
  OptionalText version;
  CompactText type;
  CompactText digest;
  JsonObject unknown_members;
};

struct Attestation {
  CompactText type;
  CompactText uri;
  OptionalText digest;
  std::optional<std::uint64_t> size;
  OptionalText description;
  JsonObject unknown_members;
};

struct TrustSchema {
  CompactText identifier;
  CompactText version;
  OptionalText governance_uri;
  std::vector<CompactText> verification_methods;
  JsonObject unknown_members;
};

struct ProvenanceLink {
  CompactText relation;
  CompactText source_id;
  OptionalText source_digest;
  OptionalText registry_uri;
  OptionalText statement_uri;
  OptionalText signature_ref;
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
  OptionalText identifier;
  OptionalText documentation_url;
  OptionalText logo_url;
  JsonObject unknown_members;
};

struct Publisher {
  CompactText identifier;
  CompactText display_name;
  OptionalText identity_type;
  JsonObject unknown_members;
};

struct CatalogEntry {
  CompactText identifier;
  OptionalText display_name;
  CompactText type;
  OptionalText url;
  std::optional<JsonValue> data;
  OptionalText version;
  OptionalText description;
  std::vector<CompactText> tags;
  std::optional<Publisher> publisher;
  OptionalText digest;
  std::vector<TrustManifest> trust_manifests;
  OptionalText updated_at;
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
