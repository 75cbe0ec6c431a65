#pragma once
// The generic JSON value: null, boolean, number (in one of three forms),
// string, array, object. Objects are ordered by the bytes of member names.

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "velmora/model/member_name.hpp"
#include <vector>

namespace velmora::model {

class JsonValue;
struct JsonMember;

using JsonArray = std::vector<JsonValue>;

/// An ordered map from member name to value, one entry per name, ordered
/// ascending by the bytes of the names (a prefix sorts first).
class JsonObject {
 public:
  using const_iterator = std::vector<JsonMember>::const_iterator;
  using iterator = std::vector<JsonMember>::iterator;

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
  std::vector<JsonMember> members_;  // sorted by name, names unique
};

/// A JSON value. Numbers keep the form they were read or built in: an
/// unsigned 64-bit integer, a negative 64-bit integer or a finite double.
class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Double, String, Array, Object };

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool b) : v_(b) {}
  /// Integers: non-negative values take the unsigned form, negative ones the signed form.
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  JsonValue(I i) {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) {
        v_ = static_cast<std::int64_t>(i);
        return;
      }
    }
    v_ = static_cast<std::uint64_t>(i);
  }
  JsonValue(double d) : v_(d) {}
  JsonValue(std::string s) : v_(std::move(s)) {}
  JsonValue(std::string_view s) : v_(std::string(s)) {}
  JsonValue(const char* s) : v_(std::string(s)) {}
  JsonValue(JsonArray a) : v_(std::move(a)) {}
  JsonValue(JsonObject o) : v_(std::move(o)) {}

  /// A value of the signed form even for a non-negative number (only the
  /// reader's form rules decide otherwise).
  static JsonValue signed_integer(std::int64_t i) {
    JsonValue v;
    v.v_ = i;
    return v;
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::Unsigned || kind() == Kind::Signed || kind() == Kind::Double; }
  bool is_unsigned() const { return kind() == Kind::Unsigned; }
  bool is_signed() const { return kind() == Kind::Signed; }
  bool is_double() const { return kind() == Kind::Double; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Accessors: the caller checks the kind first.
  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const JsonArray& as_array() const { return std::get<JsonArray>(v_); }
  JsonArray& as_array() { return std::get<JsonArray>(v_); }
  const JsonObject& as_object() const { return std::get<JsonObject>(v_); }
  JsonObject& as_object() { return std::get<JsonObject>(v_); }

  // Checked accessors: nullptr when the value is of another kind.
  const std::string* if_string() const { return std::get_if<std::string>(&v_); }
  const JsonArray* if_array() const { return std::get_if<JsonArray>(&v_); }
  const JsonObject* if_object() const { return std::get_if<JsonObject>(&v_); }
  JsonObject* if_object() { return std::get_if<JsonObject>(&v_); }

  /// Values are equal when of the same kind and equal value; numbers of
  /// different forms differ (1 and 1.0), doubles compare as numbers (0.0 == -0.0).
  friend bool operator==(const JsonValue& a, const JsonValue& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, JsonArray, JsonObject> v_;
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

}  // namespace velmora::model
