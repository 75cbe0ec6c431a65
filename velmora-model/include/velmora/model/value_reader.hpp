#pragma once
// Reading records from JSON values by their member tables: the members of an
// object are visited in the object's order (ascending by the bytes of their
// names), each converted by its member kind. Errors carry no position.
//
// A reader either takes its source over (texts, arrays and nested values
// move into the record, and the source is used up) or reads it in place
// (everything kept is copied and the source stays whole). Trust manifests
// are always read in place: the object they were read from becomes their
// `source_json` afterwards.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmora/model/catalog.hpp"
#include "velmora/model/describe.hpp"
#include "velmora/model/json_error.hpp"

namespace velmora::model {

/// A list reader reserves room for its array's length before reading, but
/// never for more elements than fit in this many bytes; longer arrays grow.
inline constexpr std::size_t kListReserveBytes = std::size_t{1} << 20;

/// The number of elements of type T reserved ahead for an array of `length`.
template <class T>
constexpr std::size_t list_reserve_count(std::size_t length) {
  return std::min(length, kListReserveBytes / sizeof(T));
}

namespace value_detail {

/// A refused value: the message of the error that ends the read.
struct Refusal {
  std::string message;
};

[[noreturn]] inline void refuse_type(const JsonValue& v, std::string_view expected) {
  throw Refusal{invalid_type(describe_found(v), expected)};
}

/// The source of a read: a value taken over (JsonValue) or read in place
/// (const JsonValue).
template <class V>
concept Source = std::same_as<std::remove_const_t<V>, JsonValue>;

/// `x` to move from when the source is taken over, to copy from when it is
/// read in place.
template <class X>
constexpr decltype(auto) take(X& x) {
  if constexpr (std::is_const_v<X>) {
    return static_cast<const X&>(x);
  } else {
    return static_cast<X&&>(x);
  }
}

template <Record R, Source V>
R read_object(V& value);

/// A compact text is taken over, or shares the value's storage.
template <Source V, TextMember S>
void read_value(V& v, S& out) {
  if (!v.is_string()) refuse_type(v, "a string");
  if constexpr (std::same_as<S, CompactText>) {
    out = take(v.as_text());
  } else {
    out = v.as_string();
  }
}

template <Source V>
void read_value(V& v, std::uint64_t& out) {
  switch (v.kind()) {
    case JsonValue::Kind::Unsigned:
      out = v.as_unsigned();
      return;
    case JsonValue::Kind::Signed:
      if (v.as_signed() < 0) throw Refusal{invalid_value(describe_found(v), "u64")};
      out = static_cast<std::uint64_t>(v.as_signed());
      return;
    default:
      refuse_type(v, "u64");
  }
}

template <Source V>
void read_value(V& v, JsonValue& out) {
  out = take(v);
}

template <Source V>
void read_value(V& v, JsonObject& out) {
  if (!v.is_object()) refuse_type(v, "a map");
  out = take(v.as_object());
}

/// A trust manifest is read in place and then keeps its source.
template <Source V>
TrustManifest read_trust_manifest_element(V& v) {
  if (!v.is_object()) refuse_type(v, RecordTable<TrustManifest>::kExpecting);
  TrustManifest manifest = read_object<TrustManifest>(std::as_const(v));
  manifest.source_json = take(v);
  return manifest;
}

/// A record as an element of a list.
template <Source V, Record R>
void read_value(V& v, R& out) {
  if constexpr (std::is_same_v<R, TrustManifest>) {
    out = read_trust_manifest_element(v);
  } else {
    out = read_object<R>(v);
  }
}

template <Source V, OptionalMember O>
void read_value(V& v, O& out) {
  using T = typename O::value_type;
  if (v.is_null()) {
    out.reset();
    return;
  }
  T inner{};
  if constexpr (Record<T>) {
    // An optional record member is read without keeping its source.
    inner = read_object<T>(v);
  } else {
    read_value(v, inner);
  }
  out = std::move(inner);
}

template <Source V, class T>
void read_value(V& v, std::vector<T>& out) {
  if (!v.is_array()) refuse_type(v, "a sequence");
  auto& items = v.as_array();
  out.clear();
  out.reserve(list_reserve_count<T>(items.size()));
  for (auto& item : items) read_value(item, out.emplace_back());
}

/// Reads the object `value` as a record R; a value of another kind is
/// refused with the record's struct text.
template <Record R, Source V>
R read_object(V& value) {
  if (!value.is_object()) refuse_type(value, RecordTable<R>::kExpecting);
  R record{};
  std::vector<JsonMember> unknown;
  std::uint32_t seen = 0;
  for (auto& m : value.as_object()) {
    const int index = find_member<R>(m.name);
    if (index < 0) {
      unknown.push_back(take(m));
      continue;
    }
    seen |= std::uint32_t{1} << index;
    visit_member<R>(static_cast<std::size_t>(index),
                    [&](const auto& member) { read_value(m.value, record.*(member.field)); });
  }
  if (const std::string_view missing = missing_required_member<R>(seen); !missing.empty()) {
    throw Refusal{"missing field `" + std::string(missing) + "`"};
  }
  // Already in name order: the members move over once.
  if (!unknown.empty()) record.unknown_members = JsonObject::from_document_order(std::span<JsonMember>(unknown));
  return record;
}

/// Runs `read` and turns a refusal into an error without position.
template <class F>
auto refusal_to_error(F&& read) -> std::expected<decltype(read()), JsonError> {
  try {
    return read();
  } catch (Refusal& r) {
    return std::unexpected(JsonError{std::move(r.message), 0, 0});
  }
}

}  // namespace value_detail

/// Reads a record from a JSON value in place, copying what it keeps; the
/// value is unchanged. Fails, without position, when the value is not an
/// object ("invalid type: ..., expected struct ...") or a member's value is
/// refused. A trust manifest read this way has no `source_json`; those read
/// as elements of a list keep theirs.
template <Record R>
std::expected<R, JsonError> read_record_from_value(const JsonValue& value) {
  return value_detail::refusal_to_error([&] { return value_detail::read_object<R>(value); });
}

/// The same, taking the value over: its texts, arrays and nested values move
/// into the record, and it is used up whether the read succeeds or fails.
template <Record R>
std::expected<R, JsonError> read_record_from_value(JsonValue&& value) {
  JsonValue source = std::move(value);
  return value_detail::refusal_to_error([&] { return value_detail::read_object<R>(source); });
}

/// Reads a catalog document from a value tree, taking it over (a nested
/// catalog held in an entry's `data` is read from a copy of that value).
/// Fails, without position, with the first refused member in name order.
std::expected<Velmora, JsonError> read_catalog(JsonValue value);

/// Reads one element of an entry's `trustManifests`: the members in place,
/// then the value itself becomes the manifest's `source_json`. Fails, without
/// position, with the text of the refused member ("struct TrustManifest" for
/// a value that is not an object).
std::expected<TrustManifest, JsonError> deserialize_trust_manifest(JsonValue value);

}  // namespace velmora::model
