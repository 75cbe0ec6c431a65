#pragma once
// The mechanism by which each record declares its members once: JSON name,
// C++ member and write rule. The member's kind follows from its C++ type:
//
//   CompactText or std::string      text member
//   OptionalText                    optional text member
//   std::vector<text>               text list member
//   std::vector<Record>             record list member
//   std::optional<Record>           optional record member
//   std::optional<JsonValue>        any-value member
//   std::optional<JsonObject>       object member
//   std::optional<std::uint64_t>    optional unsigned member
//   std::uint64_t, std::uint32_t    unsigned member (u64, u32)
//   std::map<std::string, T>        map member: a JSON object of T values
//   std::vector<std::uint8_t>       byte string: a JSON array of integers 0 to 255
//
// A record with an `unknown_members` map keeps the members it does not name
// there; a record without one drops them (their values are checked as JSON
// and skipped, however deeply nested). A table may also accept the record
// given as a JSON array of its member values in table order (kArrayForm).
//
// Readers, writers and equality walk these tables; nothing is written per record.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "velmora/model/json_value.hpp"
#include "velmora/model/optional_text.hpp"

namespace velmora::model {

enum class WriteRule : std::uint8_t {
  Deduced,  // text: always; optional: when present; list: when not empty
  Always,   // also an empty list
};

template <class R, class T>
struct Member {
  std::string_view name;
  T R::*field;
  WriteRule rule = WriteRule::Deduced;
  /// A required member's absence fails the read with "missing field `{}`".
  /// No member of the catalog document model is required.
  bool required = false;
};

/// A member that must be present when the record is read.
template <class R, class T>
constexpr Member<R, T> required_member(std::string_view name, T R::*field, WriteRule rule = WriteRule::Deduced) {
  return Member<R, T>{name, field, rule, true};
}

/// Specialised for every record with `kExpecting` (the text naming the record
/// in "invalid type" errors) and `kMembers` (a tuple of Member, in
/// declaration order, which is the write order).
template <class R>
struct RecordTable;

template <class R>
concept Record = requires {
  RecordTable<R>::kExpecting;
  RecordTable<R>::kMembers;
};

/// A record that keeps the members it does not name in `unknown_members`.
template <class R>
concept KeepsUnknownMembers = requires(R r) {
  r.unknown_members;
};

/// A record whose table sets `kArrayForm`: it may also be read from a JSON
/// array of its member values in table order.
template <class R>
concept HasArrayForm = Record<R> && requires {
  requires RecordTable<R>::kArrayForm;
};

/// The C++ types of a text member.
template <class T>
concept TextMember = std::same_as<T, CompactText> || std::same_as<T, std::string>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <>
struct IsOptional<OptionalText> : std::true_type {};
/// An optional member's type: std::optional<T>, or OptionalText for a text.
template <class T>
concept OptionalMember = IsOptional<T>::value;
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class V>
struct IsMap<std::map<std::string, V, std::less<>>> : std::true_type {};
template <class V>
struct IsMap<std::map<std::string, V>> : std::true_type {};

template <Record R>
inline constexpr std::size_t kMemberCount = std::tuple_size_v<std::remove_cvref_t<decltype(RecordTable<R>::kMembers)>>;

/// Calls f(member) for each member of R, in declaration order.
template <Record R, class F>
constexpr void for_each_member(F&& f) {
  std::apply([&](const auto&... m) { (f(m), ...); }, RecordTable<R>::kMembers);
}

/// Calls f(member) for the member at `index`.
template <Record R, class F>
constexpr void visit_member(std::size_t index, F&& f) {
  std::size_t i = 0;
  std::apply([&](const auto&... m) { ((i++ == index ? (void)f(m) : void()), ...); }, RecordTable<R>::kMembers);
}

/// The index of the member named exactly `name`, or -1.
template <Record R>
int find_member(std::string_view name) {
  int found = -1;
  int i = 0;
  for_each_member<R>([&](const auto& m) {
    if (found < 0 && m.name == name) found = i;
    ++i;
  });
  return found;
}

/// The JSON name of the member at `index`.
template <Record R>
std::string_view member_name(std::size_t index) {
  std::string_view name;
  visit_member<R>(index, [&](const auto& m) { name = m.name; });
  return name;
}

/// The name of the first required member, in declaration order, whose bit
/// is not set in `seen` (bit i: member i was met); empty when none is missing.
template <Record R>
std::string_view missing_required_member(std::uint32_t seen) {
  std::string_view missing;
  std::size_t i = 0;
  for_each_member<R>([&](const auto& m) {
    if (missing.empty() && m.required && !(seen & (std::uint32_t{1} << i))) missing = m.name;
    ++i;
  });
  return missing;
}

/// Whether a member's value is written: text always, optional members when
/// present, lists and maps when not empty unless the rule says always.
template <class T>
bool is_written(const T& value, WriteRule rule) {
  if constexpr (IsOptional<T>::value) {
    return value.has_value();
  } else if constexpr (IsVector<T>::value || IsMap<T>::value) {
    return rule == WriteRule::Always || !value.empty();
  } else {
    return true;
  }
}

/// Calls f(name, value) for each member of `record` that is written, in
/// declaration order: the order and skip rules shared by every writer.
template <Record R, class F>
void for_each_written_member(const R& record, F&& f) {
  for_each_member<R>([&](const auto& m) {
    const auto& value = record.*(m.field);
    if (is_written(value, m.rule)) f(m.name, value);
  });
}

/// Records are equal when their named members are equal one by one and
/// their `unknown_members` (if they keep any) are equal. Members outside the
/// table take no part.
template <Record R>
bool operator==(const R& a, const R& b) {
  bool equal = true;
  for_each_member<R>([&](const auto& m) { equal = equal && a.*(m.field) == b.*(m.field); });
  if constexpr (KeepsUnknownMembers<R>) equal = equal && a.unknown_members == b.unknown_members;
  return equal;
}

}  // namespace velmora::model
