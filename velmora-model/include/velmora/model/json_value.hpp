#pragma once
// The generic JSON value: null, boolean, number (in one of three forms),
// string, array, object. Objects are ordered by the bytes of member names.
// A value takes 16 bytes: texts of up to 15 bytes, numbers and booleans are
// held in it; longer texts, arrays and objects in one heap block each, of
// exactly their size (see block_pool.hpp).
// The kind is held in the last byte: a text's own last byte (its inline
// length or its heap mark, both below kTagBase) says that the value is a
// text; the other kinds write kTagBase plus the kind there, in the byte that
// numbers leave unused and that arrays and objects leave to their owner.

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/model/compact_text.hpp"
#include "velmora/model/compact_vector.hpp"
#include "velmora/model/member_name.hpp"

namespace velmora::model {

class JsonValue;
struct JsonMember;

using JsonArray = CompactVector<JsonValue>;

/// An ordered map from member name to value, one entry per name, ordered
/// ascending by the bytes of the names (a prefix sorts first).
class JsonObject {
 public:
  using const_iterator = const JsonMember*;
  using iterator = JsonMember*;

  JsonObject() = default;
  // Declared here and defined below, where JsonMember is complete.
  JsonObject(const JsonObject&);
  JsonObject(JsonObject&&) noexcept;
  JsonObject& operator=(const JsonObject&);
  JsonObject& operator=(JsonObject&&) noexcept;
  ~JsonObject();

  /// Builds an object from members given in document order: a repeated name
  /// keeps its last value.
  static JsonObject from_document_order(std::vector<JsonMember> members);
  /// The same, moving the members out of `members`.
  static JsonObject from_document_order(std::span<JsonMember> members);

  std::size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();

  /// The value of `name`, or nullptr when absent.
  const JsonValue* find(std::string_view name) const;
  JsonValue* find(std::string_view name);
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  /// Sets `name` to `value`, replacing the value of a name already present.
  JsonValue& insert_or_assign(std::string_view name, JsonValue value);
  /// Removes `name`; returns whether it was present.
  bool erase(std::string_view name);

  friend bool operator==(const JsonObject& a, const JsonObject& b);

 private:
  CompactVector<JsonMember> members_;  // sorted by name, names unique
};

/// A JSON value. Numbers keep the form they were read or built in: an
/// unsigned 64-bit integer, a negative 64-bit integer or a finite double.
class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Double, String, Array, Object };

  JsonValue() noexcept : raw_{} { set_tag(Kind::Null); }
  JsonValue(std::nullptr_t) noexcept : JsonValue() {}
  JsonValue(bool b) noexcept : raw_{} {
    b_ = b;
    set_tag(Kind::Bool);
  }
  /// Integers: non-negative values take the unsigned form, negative ones the signed form.
  template <std::integral I>
  requires(!std::same_as<I, bool>) JsonValue(I i)
  noexcept : raw_{} {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        i_ = static_cast<std::int64_t>(i);
        set_tag(Kind::Signed);
        return;
      }
    }
    u_ = static_cast<std::uint64_t>(i);
    set_tag(Kind::Unsigned);
  }
  JsonValue(double d) noexcept : raw_{} {
    d_ = d;
    set_tag(Kind::Double);
  }
  JsonValue(std::string_view s) : s_(s) {}
  JsonValue(const std::string& s) : s_(std::string_view(s)) {}
  JsonValue(const char* s) : s_(std::string_view(s)) {}
  JsonValue(CompactText s) noexcept : s_(std::move(s)) {}
  JsonValue(JsonArray a) noexcept : a_(std::move(a)) { set_tag(Kind::Array); }
  JsonValue(JsonObject o) noexcept : o_(std::move(o)) { set_tag(Kind::Object); }

  JsonValue(const JsonValue& o);
  JsonValue(JsonValue&& o) noexcept { take_payload(o); }
  JsonValue& operator=(const JsonValue& o) {
    if (this != &o) *this = JsonValue(o);
    return *this;
  }
  JsonValue& operator=(JsonValue&& o) noexcept {
    if (this != &o) {
      // `o` may be held by this value: detach it before releasing.
      JsonValue taken(std::move(o));
      destroy();
      take_payload(taken);
    }
    return *this;
  }
  ~JsonValue() { destroy(); }

  /// A value of the signed form even for a non-negative number (only the
  /// reader's form rules decide otherwise).
  static JsonValue signed_integer(std::int64_t i) noexcept {
    JsonValue v;
    v.i_ = i;
    v.set_tag(Kind::Signed);
    return v;
  }

  Kind kind() const noexcept {
    const unsigned char tag = tag_byte();
    return tag >= kTagBase ? static_cast<Kind>(tag - kTagBase) : Kind::String;
  }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_number() const noexcept {
    const Kind k = kind();
    return k == Kind::Unsigned || k == Kind::Signed || k == Kind::Double;
  }
  bool is_unsigned() const noexcept { return kind() == Kind::Unsigned; }
  bool is_signed() const noexcept { return kind() == Kind::Signed; }
  bool is_double() const noexcept { return kind() == Kind::Double; }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }

  // Accessors: the caller checks the kind first (std::bad_variant_access otherwise).
  bool as_bool() const { return check(Kind::Bool).b_; }
  std::uint64_t as_unsigned() const { return check(Kind::Unsigned).u_; }
  std::int64_t as_signed() const { return check(Kind::Signed).i_; }
  double as_double() const { return check(Kind::Double).d_; }
  std::string_view as_string() const { return check(Kind::String).s_.view(); }
  /// The text itself: copying it shares its storage.
  const CompactText& as_text() const { return check(Kind::String).s_; }
  CompactText& as_text() { return const_cast<JsonValue&>(std::as_const(*this).check(Kind::String)).s_; }
  const JsonArray& as_array() const { return check(Kind::Array).a_; }
  JsonArray& as_array() { return const_cast<JsonValue&>(std::as_const(*this).check(Kind::Array)).a_; }
  const JsonObject& as_object() const { return check(Kind::Object).o_; }
  JsonObject& as_object() { return const_cast<JsonValue&>(std::as_const(*this).check(Kind::Object)).o_; }

  // Checked accessors: nothing when the value is of another kind.
  std::optional<std::string_view> if_string() const {
    if (!is_string()) return std::nullopt;
    return s_.view();
  }
  const JsonArray* if_array() const noexcept { return is_array() ? &a_ : nullptr; }
  const JsonObject* if_object() const noexcept { return is_object() ? &o_ : nullptr; }
  JsonObject* if_object() noexcept { return is_object() ? &o_ : nullptr; }

  /// Values are equal when of the same kind and equal value; numbers of
  /// different forms differ (1 and 1.0), doubles compare as numbers (0.0 == -0.0).
  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  static constexpr unsigned char kTagBase = 0xF0;
  static_assert(CompactText::kLastByteBelow <= kTagBase);
  static_assert(sizeof(CompactText) == 16 && sizeof(JsonArray) == 16);

  // The last byte of the value's storage, read and written as a byte of its
  // object representation.
  unsigned char tag_byte() const noexcept { return reinterpret_cast<const unsigned char*>(this)[15]; }
  void set_tag(Kind k) noexcept {
    reinterpret_cast<unsigned char*>(this)[15] = static_cast<unsigned char>(kTagBase + static_cast<unsigned char>(k));
  }

  const JsonValue& check(Kind k) const {
    if (kind() != k) throw_wrong_kind();
    return *this;
  }
  [[noreturn]] static void throw_wrong_kind();
  // Every payload can be moved by copying its bytes: texts, arrays and
  // objects are owning pointers into the heap.
  void take_payload(JsonValue& o) noexcept {
    std::memcpy(static_cast<void*>(raw_), static_cast<const void*>(o.raw_), sizeof raw_);
    std::memset(static_cast<void*>(o.raw_), 0, sizeof o.raw_);
    o.set_tag(Kind::Null);
  }
  void destroy() noexcept;

  union {
    bool b_;
    std::uint64_t u_;
    std::int64_t i_;
    double d_;
    CompactText s_;
    JsonArray a_;
    JsonObject o_;
    unsigned char raw_[16];
  };
};

/// One member of a JSON object.
struct JsonMember {
  MemberName name;
  JsonValue value;

  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

// Defined here, where JsonMember is complete.
inline JsonObject::JsonObject(const JsonObject&) = default;
inline JsonObject::JsonObject(JsonObject&&) noexcept = default;
inline JsonObject& JsonObject::operator=(const JsonObject&) = default;
inline JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;
inline JsonObject::~JsonObject() = default;
inline std::size_t JsonObject::size() const { return members_.size(); }
inline bool JsonObject::empty() const { return members_.empty(); }
inline JsonObject::const_iterator JsonObject::begin() const { return members_.begin(); }
inline JsonObject::const_iterator JsonObject::end() const { return members_.end(); }
inline JsonObject::iterator JsonObject::begin() { return members_.begin(); }
inline JsonObject::iterator JsonObject::end() { return members_.end(); }
inline bool operator==(const JsonObject& a, const JsonObject& b) { return a.members_ == b.members_; }

inline void JsonValue::destroy() noexcept {
  switch (kind()) {
    case Kind::String:
      s_.~CompactText();
      break;
    case Kind::Array:
      a_.~JsonArray();
      break;
    case Kind::Object:
      o_.~JsonObject();
      break;
    default:
      break;
  }
}

}  // namespace velmora::model
