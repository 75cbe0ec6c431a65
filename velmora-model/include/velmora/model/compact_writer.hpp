#pragma once
// The compact JSON of the records that OCI artifacts carry (trust manifest
// config blobs, the host and signature annotations, the publisher and extra
// members of entry configs). These are the record writer of record_writer.hpp
// in the compact layout: the same members, order, skip rules, escapes and
// number forms as the indented form, without whitespace outside strings.
// Writing into a byte buffer cannot fail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/record_writer.hpp"

namespace velmora::model {

/// A compact writer appending to a caller's byte buffer; nested writers
/// receive it to continue the object or array that is open.
class CompactJsonWriter {
 public:
  explicit CompactJsonWriter(std::string& buffer) : out_(buffer), json_(out_, JsonLayout::Compact) {}
  CompactJsonWriter(const CompactJsonWriter&) = delete;
  CompactJsonWriter& operator=(const CompactJsonWriter&) = delete;

  /// The structure and scalar writer underneath.
  JsonWriter& json() { return json_; }

 private:
  JsonOutput out_;
  JsonWriter json_;
};

// Record writers: each appends its record as one JSON object.

inline void write_trust_manifest(CompactJsonWriter& w, const TrustManifest& m) { write_record(w.json(), m); }
inline void write_host_info(CompactJsonWriter& w, const HostInfo& h) { write_record(w.json(), h); }
inline void write_signature(CompactJsonWriter& w, const Signature& s) { write_record(w.json(), s); }
inline void write_publisher(CompactJsonWriter& w, const Publisher& p) { write_record(w.json(), p); }
inline void write_subject(CompactJsonWriter& w, const Subject& s) { write_record(w.json(), s); }
inline void write_attestation(CompactJsonWriter& w, const Attestation& a) { write_record(w.json(), a); }
inline void write_trust_schema(CompactJsonWriter& w, const TrustSchema& t) { write_record(w.json(), t); }
inline void write_provenance_link(CompactJsonWriter& w, const ProvenanceLink& p) { write_record(w.json(), p); }

/// The entries of an `unknown_members` map as further members of the open
/// object, in ascending name order; nothing for an empty map. Names are not
/// compared with the object's other members.
inline void write_unknown_members(CompactJsonWriter& w, const JsonObject& members) {
  write_detail::write_members(w.json(), members);
}

// Member writers: each writes one member of the open object (a comma unless
// it is the first, the name, a colon, the value). Absent values are null.

inline void write_subject_member(CompactJsonWriter& w, std::string_view name, const std::optional<Subject>& v) {
  write_detail::write_member(w.json(), name, v);
}
inline void write_signature_member(CompactJsonWriter& w, std::string_view name, const std::optional<Signature>& v) {
  write_detail::write_member(w.json(), name, v);
}
inline void write_trust_schema_member(CompactJsonWriter& w, std::string_view name,
                                      const std::optional<TrustSchema>& v) {
  write_detail::write_member(w.json(), name, v);
}
/// An array of attestation objects ("[]" for an empty list).
inline void write_attestations_member(CompactJsonWriter& w, std::string_view name, const std::vector<Attestation>& v) {
  write_detail::write_member(w.json(), name, v);
}
/// An array of provenance link objects ("[]" for an empty list).
inline void write_provenance_member(CompactJsonWriter& w, std::string_view name, const std::vector<ProvenanceLink>& v) {
  write_detail::write_member(w.json(), name, v);
}
inline void write_value_member(CompactJsonWriter& w, std::string_view name, const std::optional<JsonValue>& v) {
  write_detail::write_member(w.json(), name, v);
}
inline void write_unsigned_member(CompactJsonWriter& w, std::string_view name, std::optional<std::uint64_t> v) {
  write_detail::write_member(w.json(), name, v);
}
/// One entry of an `unknown_members` map.
inline void write_value_entry(CompactJsonWriter& w, std::string_view name, const JsonValue& v) {
  write_detail::write_member(w.json(), name, v);
}
/// An object of the map's entries in name order ("{}" for an empty map).
inline void write_extensions_member(CompactJsonWriter& w, std::string_view name, const std::optional<JsonObject>& v) {
  write_detail::write_member(w.json(), name, v);
}
/// An array of strings in list order ("[]" for an empty list).
inline void write_string_list_member(CompactJsonWriter& w, std::string_view name, const std::vector<CompactText>& v) {
  write_detail::write_member(w.json(), name, v);
}

}  // namespace velmora::model
