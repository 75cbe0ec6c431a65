/*
 * Copying, equality and member lookup for JsonValue and JsonObject. JsonValue holds one of its
 * kinds in raw storage with a tag. The copy constructor builds a string, array or object member in
 * place and copies scalars byte for byte. A JsonObject keeps its members sorted by name with no
 * repeats, so find, insert_or_assign and erase each run a binary search with NameLess.
 * from_document_order builds that order from members as they were parsed.
 */
#include "velmora/model/json_value.hpp"

#include <algorithm>
#include <iterator>
#include <variant>

namespace velmora::model {

namespace {

// The mixed overload lets lower_bound compare members against a bare name.
struct NameLess {
  bool operator()(const JsonMember& m, std::string_view name) const { return std::string_view(m.name) < name; }
  bool operator()(const JsonMember& a, const JsonMember& b) const { return a.name < b.name; }
};

}  // namespace

JsonValue::JsonValue(const JsonValue& o) : raw_{} {
  switch (o.kind()) {
    case Kind::String:
      ::new (static_cast<void*>(&s_)) CompactText(o.s_);
      break;
    case Kind::Array:
      ::new (static_cast<void*>(&a_)) JsonArray(o.a_);
      set_tag(Kind::Array);
      break;
    case Kind::Object:
      ::new (static_cast<void*>(&o_)) JsonObject(o.o_);
      set_tag(Kind::Object);
      break;
    default:
      // Null and scalar kinds keep value and tag in raw_, so a byte copy carries both.
      std::memcpy(static_cast<void*>(raw_), static_cast<const void*>(o.raw_), sizeof raw_);
      break;
  }
}

void JsonValue::throw_wrong_kind() { throw std::bad_variant_access(); }

bool operator==(const JsonValue& a, const JsonValue& b) {
  const JsonValue::Kind kind = a.kind();
  if (kind != b.kind()) return false;
  switch (kind) {
    case JsonValue::Kind::Null:
      return true;
    case JsonValue::Kind::Bool:
      return a.b_ == b.b_;
    case JsonValue::Kind::Unsigned:
      return a.u_ == b.u_;
    case JsonValue::Kind::Signed:
      return a.i_ == b.i_;
    case JsonValue::Kind::Double:
      // Doubles compare with ==, so a NaN never equals itself and 0.0 equals −0.0.
      return a.d_ == b.d_;
    case JsonValue::Kind::String:
      return a.s_ == b.s_;
    case JsonValue::Kind::Array:
      return a.a_ == b.a_;
    case JsonValue::Kind::Object:
      return a.o_ == b.o_;
  }
  return false;
}

JsonObject JsonObject::from_document_order(std::vector<JsonMember> members) {
  return from_document_order(std::span<JsonMember>(members));
}

JsonObject JsonObject::from_document_order(std::span<JsonMember> members) {
  JsonObject obj;
  const std::size_t n = members.size();
  obj.members_.reserve(n);
  bool sorted = true;
  // A strict less-than test, so a repeated name also counts as unsorted and takes the path that
  // removes duplicates.
  for (std::size_t i = 1; i < n && sorted; ++i) sorted = members[i - 1].name < members[i].name;
  if (sorted) {
    std::move(members.begin(), members.end(), std::back_inserter(obj.members_));
    return obj;
  }
  // Sort positions, not members, so that each member moves only once. A
  // stable sort keeps equal names in document order; the last one wins.
  constexpr std::size_t kSmall = 32;
  // Up to 32 positions fit on the stack; larger objects use a vector.
  std::uint32_t small[kSmall];
  std::vector<std::uint32_t> large;
  std::uint32_t* order = small;
  if (n > kSmall) {
    large.resize(n);
    order = large.data();
  }
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
  auto less = [&](std::uint32_t a, std::uint32_t b) { return members[a].name < members[b].name; };
  // Insertion sort moves an entry past only strictly greater names, which keeps equal names in
  // document order, as stable_sort does for large objects.
  if (n <= kSmall) {
    for (std::size_t i = 1; i < n; ++i) {
      const std::uint32_t k = order[i];
      std::size_t j = i;
      while (j > 0 && less(k, order[j - 1])) {
        order[j] = order[j - 1];
        --j;
      }
      order[j] = k;
    }
  } else {
    std::stable_sort(order, order + n, less);
  }
  for (std::size_t i = 0; i < n; ++i) {
    // Each run of equal names keeps only its last entry. For b, a, b the order is a(1), b(0),
    // b(2), and b(0) is skipped.
    if (i + 1 < n && members[order[i]].name == members[order[i + 1]].name) continue;
    obj.members_.push_back(std::move(members[order[i]]));
  }
  return obj;
}

const JsonValue* JsonObject::find(std::string_view name) const {
  // Members are sorted, so a binary search finds the first name not below `name`.
  auto it = std::lower_bound(members_.begin(), members_.end(), name, NameLess{});
  if (it == members_.end() || it->name != name) return nullptr;
  return &it->value;
}

// Shares the const lookup; the object is non-const here, so casting the result back is allowed.
JsonValue* JsonObject::find(std::string_view name) { return const_cast<JsonValue*>(std::as_const(*this).find(name)); }

JsonValue& JsonObject::insert_or_assign(std::string_view name, JsonValue value) {
  auto it = std::lower_bound(members_.begin(), members_.end(), std::string_view(name), NameLess{});
  if (it != members_.end() && it->name == name) {
    it->value = std::move(value);
    return it->value;
  }
  // Inserting at the lower_bound position keeps members sorted.
  it = members_.insert(it, JsonMember{MemberName(name), std::move(value)});
  return it->value;
}

bool JsonObject::erase(std::string_view name) {
  auto it = std::lower_bound(members_.begin(), members_.end(), name, NameLess{});
  // A missing name leaves the object as it is and returns false.
  if (it == members_.end() || it->name != name) return false;
  members_.erase(it);
  return true;
}

}  // namespace velmora::model
