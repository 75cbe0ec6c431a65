#pragma once
// Records as JSON values, by their member tables: the members that the
// writers write (same skip rules), then `unknown_members`. The result is an
// object ordered by name with one entry per name, so an extra member whose
// name equals a named member's replaces that member's value. `source_json`
// is never read. Nothing is shared with the record.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/model/catalog.hpp"
#include "velmora/model/json_error.hpp"

namespace velmora::model {

namespace to_value_detail {

template <TextMember S>
JsonValue to_value(const S& s) {
  return JsonValue(s);
}
inline JsonValue to_value(std::uint64_t u) { return JsonValue(u); }
inline JsonValue to_value(const JsonValue& v) { return v; }
inline JsonValue to_value(const JsonObject& o) { return JsonValue(o); }
template <Record R>
JsonValue to_value(const R& record);
template <OptionalMember O>
JsonValue to_value(const O& v) {
  return v ? to_value(*v) : JsonValue();
}
template <class T>
JsonValue to_value(const std::vector<T>& items) {
  JsonArray out;
  out.reserve(items.size());
  for (const T& item : items) out.push_back(to_value(item));
  return JsonValue(std::move(out));
}

template <Record R>
JsonValue to_value(const R& record) {
  std::vector<JsonMember> members;
  members.reserve(kMemberCount<R> + record.unknown_members.size());
  for_each_written_member(record, [&](std::string_view name, const auto& v) {
    members.push_back(JsonMember{std::string(name), to_value(v)});
  });
  for (const JsonMember& m : record.unknown_members) members.push_back(m);
  // Added in this order, a later name replaces an earlier one.
  return JsonValue(JsonObject::from_document_order(std::span<JsonMember>(members)));
}

}  // namespace to_value_detail

/// `record` as a JSON object; never fails.
template <Record R>
JsonValue record_to_value(const R& record) {
  return to_value_detail::to_value(record);
}

/// The trust manifest as a JSON object (the base of its signing input when
/// it has no unchanged `source_json`). Returns an error never: every member
/// name is a string and every number the model holds is finite.
inline std::expected<JsonValue, JsonError> trust_manifest_to_value(const TrustManifest& manifest) {
  return record_to_value(manifest);
}

}  // namespace velmora::model
