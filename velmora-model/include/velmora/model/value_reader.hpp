#pragma once
// Reading records from JSON values: the members of an object are visited in
// the object's order (ascending by name), each converted by its member kind.
// Errors carry no position.

#include <expected>
#include <string>

#include "velmora/model/catalog.hpp"
#include "velmora/model/describe.hpp"
#include "velmora/model/json_error.hpp"

namespace velmora::model {

namespace value_detail {

/// A refused value: the message of the error that ends the read.
struct Refusal {
  std::string message;
};

[[noreturn]] inline void refuse_type(const JsonValue& v, std::string_view expected) {
  throw Refusal{invalid_type(describe_found(v), expected)};
}

template <Record R>
R read_object(const JsonObject& object);

inline void read_value(const JsonValue& v, std::string& out) {
  if (!v.is_string()) refuse_type(v, "a string");
  out = v.as_string();
}

inline void read_value(const JsonValue& v, std::uint64_t& out) {
  switch (v.kind()) {
    case JsonValue::Kind::Unsigned: out = v.as_unsigned(); return;
    case JsonValue::Kind::Signed:
      if (v.as_signed() < 0) throw Refusal{invalid_value(describe_found(v), "u64")};
      out = static_cast<std::uint64_t>(v.as_signed());
      return;
    default: refuse_type(v, "u64");
  }
}

inline void read_value(const JsonValue& v, JsonValue& out) { out = v; }

inline void read_value(const JsonValue& v, JsonObject& out) {
  if (!v.is_object()) refuse_type(v, "a map");
  out = v.as_object();
}

template <Record R>
void read_value(const JsonValue& v, R& out) {
  if (!v.is_object()) refuse_type(v, RecordTable<R>::kExpecting);
  out = read_object<R>(v.as_object());
  if constexpr (std::is_same_v<R, TrustManifest>) out.source_json = v;
}

template <class T>
void read_value(const JsonValue& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return;
  }
  T inner{};
  if constexpr (Record<T>) {
    // An optional record member is read without keeping its source.
    if (!v.is_object()) refuse_type(v, RecordTable<T>::kExpecting);
    inner = read_object<T>(v.as_object());
  } else {
    read_value(v, inner);
  }
  out = std::move(inner);
}

template <class T>
void read_value(const JsonValue& v, std::vector<T>& out) {
  if (!v.is_array()) refuse_type(v, "a sequence");
  const JsonArray& items = v.as_array();
  out.clear();
  out.reserve(items.size());
  for (const JsonValue& item : items) read_value(item, out.emplace_back());
}

template <Record R>
R read_object(const JsonObject& object) {
  R record{};
  for (const JsonMember& m : object) {
    const int index = find_member<R>(m.name);
    if (index < 0) {
      record.unknown_members.insert_or_assign(m.name, m.value);
      continue;
    }
    visit_member<R>(static_cast<std::size_t>(index), [&](const auto& member) { read_value(m.value, record.*(member.field)); });
  }
  return record;
}

}  // namespace value_detail

/// Reads a record from a JSON value, which must be an object. A trust manifest
/// read this way has no `source_json`; one read as an element of a list does.
template <Record R>
std::expected<R, JsonError> read_record_from_value(const JsonValue& value) {
  try {
    if (!value.is_object()) value_detail::refuse_type(value, RecordTable<R>::kExpecting);
    return value_detail::read_object<R>(value.as_object());
  } catch (value_detail::Refusal& r) {
    return std::unexpected(JsonError{std::move(r.message), 0, 0});
  }
}

}  // namespace velmora::model
