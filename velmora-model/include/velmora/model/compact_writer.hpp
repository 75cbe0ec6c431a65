#pragma once
// The compact JSON of the records that OCI artifacts carry (trust manifest
// config blobs, the host and signature annotations, the extra members of
// entry configs and of the catalog). These are the record writer of
// record_writer.hpp in the compact layout: the same members, order, skip
// rules, escapes and number forms as the indented form, without whitespace
// outside strings. Writing into a byte buffer cannot fail.

#include <string>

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

/// The entries of an `unknown_members` map as further members of the open
/// object, in ascending name order; nothing for an empty map. Names are not
/// compared with the object's other members.
inline void write_unknown_members(CompactJsonWriter& w, const JsonObject& members) {
  write_detail::write_members(w.json(), members);
}

}  // namespace velmora::model
