#pragma once
// Writing records as JSON by their member tables: named members in
// declaration order under their write rules, then `unknown_members` in name
// order. The layout (indented or compact) is the writer's.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <map>
#include <string>

#include "velmora/model/catalog.hpp"
#include "velmora/model/json_writer.hpp"
#include "velmora/model/piece_writer.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/run_policy.hpp"

namespace velmora::model {

namespace write_detail {

template <TextMember S>
void write_value(JsonWriter& w, const S& s) {
  w.string(std::string_view(s));
}
inline void write_value(JsonWriter& w, std::uint64_t u) { w.number(u); }
inline void write_value(JsonWriter& w, std::uint32_t u) { w.number(std::uint64_t{u}); }
/// A byte string: an array of numbers, one per byte.
inline void write_value(JsonWriter& w, const std::vector<std::uint8_t>& bytes) { w.byte_array(bytes); }
inline void write_value(JsonWriter& w, const JsonValue& v) { w.value(v); }
inline void write_value(JsonWriter& w, const JsonObject& o);
template <Record R>
void write_value(JsonWriter& w, const R& r);
/// An absent value is written as null (the record writers skip absent members).
template <OptionalMember O>
void write_value(JsonWriter& w, const O& v) {
  if (!v) {
    w.null();
    return;
  }
  write_value(w, *v);
}
/// Records per piece when a long list of records is written on several
/// threads (see run_policy.hpp).
using platform::kRecordsPerPiece;

template <class T>
void write_value(JsonWriter& w, const std::vector<T>& items) {
  w.begin_array();
  if constexpr (Record<T>) {
    if (items.size() > kRecordsPerPiece) {
      write_in_pieces(w, (items.size() + kRecordsPerPiece - 1) / kRecordsPerPiece,
                      [&](std::size_t p, JsonWriter& piece) {
                        const std::size_t end = std::min(items.size(), (p + 1) * kRecordsPerPiece);
                        for (std::size_t i = p * kRecordsPerPiece; i < end; ++i) {
                          piece.element();
                          write_value(piece, items[i]);
                        }
                      });
      w.end_array();
      return;
    }
  }
  for (const T& item : items) {
    w.element();
    write_value(w, item);
  }
  w.end_array();
}

template <class V, class C>
void write_value(JsonWriter& w, const std::map<std::string, V, C>& map);

/// One member of the open object: name, then value.
template <class T>
void write_member(JsonWriter& w, std::string_view name, const T& value) {
  w.name(name);
  write_value(w, value);
}

/// The entries of `members` as further members of the open object, in name order.
inline void write_members(JsonWriter& w, const JsonObject& members) {
  for (const JsonMember& m : members) write_member(w, m.name, m.value);
}

inline void write_value(JsonWriter& w, const JsonObject& o) {
  w.begin_object();
  write_members(w, o);
  w.end_object();
}

/// A map as an object of its entries, in ascending key order.
template <class V, class C>
void write_value(JsonWriter& w, const std::map<std::string, V, C>& map) {
  w.begin_object();
  for (const auto& [key, value] : map) write_member(w, key, value);
  w.end_object();
}

template <Record R>
void write_value(JsonWriter& w, const R& r) {
  w.begin_object();
  for_each_written_member(r, [&](std::string_view name, const auto& v) { write_member(w, name, v); });
  if constexpr (KeepsUnknownMembers<R>) write_members(w, r.unknown_members);
  w.end_object();
}

}  // namespace write_detail

/// Writes `record` as one JSON object at the writer's position.
template <Record R>
void write_record(JsonWriter& w, const R& record) {
  write_detail::write_value(w, record);
}

/// Writes `value`, the value of a record's member (text, number, bytes,
/// JSON value, record, list, map or optional), at the writer's position as
/// the record writers write it; an absent optional is written as null.
template <class T>
void write_record_value(JsonWriter& w, const T& value) {
  write_detail::write_value(w, value);
}

/// Writes one member of the open object: `name`, then `value` as
/// `write_record_value` writes it.
template <class T>
void write_record_member(JsonWriter& w, std::string_view name, const T& value) {
  write_detail::write_member(w, name, value);
}

/// `record` as JSON text in the given layout, without a final line feed.
template <Record R>
std::string record_to_json(const R& record, JsonLayout layout) {
  std::string out;
  out.reserve(128);
  JsonOutput o(out);
  JsonWriter w(o, layout);
  write_record(w, record);
  return out;
}

/// Writes `record` indented to `sink`; fails with the sink's first failed write.
template <Record R>
std::expected<void, platform::IoError> write_record_to(const R& record, platform::OutputSink& sink) {
  JsonOutput o(sink);
  JsonWriter w(o, JsonLayout::Indented);
  write_record(w, record);
  return o.finish();
}

/// The catalog written indented (the registry file, the JSON outputs).
inline std::string write_catalog(const Velmora& catalog) { return record_to_json(catalog, JsonLayout::Indented); }
/// The catalog written indented to an output stream.
inline std::expected<void, platform::IoError> write_catalog(const Velmora& catalog, platform::OutputSink& sink) {
  return write_record_to(catalog, sink);
}
/// One entry written indented (the show command's JSON output).
inline std::string write_catalog_entry(const CatalogEntry& entry) {
  return record_to_json(entry, JsonLayout::Indented);
}

}  // namespace velmora::model
