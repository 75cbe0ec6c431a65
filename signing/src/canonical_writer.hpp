#pragma once
// The canonical JSON writer (RFC 8785): the compact layout of the JSON
// writer, with numbers in ECMAScript's form and object members ordered by
// the UTF-16 code units of their names.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "velmora/model/json_error.hpp"
#include "velmora/model/json_value.hpp"
#include "velmora/model/json_writer.hpp"

namespace velmora::signing::detail {

/// Members left out when an object is written: the member named `name`, and,
/// when `inner` is set, `inner` applied to the object value of the member
/// named `within`.
struct Omission {
  std::string_view name;
  std::string_view within = {};
  const Omission* inner = nullptr;
};

/// Whether name `a` sorts before name `b` by UTF-16 code units (a prefix
/// first). Bytes that are not UTF-8 sort after every character.
bool utf16_less(std::string_view a, std::string_view b);

/// Writes the number `v` in ECMAScript's form into `out` (room for
/// kEcmaScriptNumberChars bytes); returns the length, 0 when it is not finite.
std::size_t canonical_number(const model::JsonValue& v, char* out);

class CanonicalWriter {
 public:
  /// Appends to `out`.
  explicit CanonicalWriter(std::string& out) : out_(out), writer_(out_, model::JsonLayout::Compact) {}

  void value(const model::JsonValue& v, const Omission* omit = nullptr);
  /// False once a number that is not finite was met: the output is then not
  /// the canonical form of anything.
  bool ok() const { return finite_; }

 private:
  void object(const model::JsonObject& o, const Omission* omit);
  void member(const model::JsonMember& m, const Omission* omit);
  void number(const model::JsonValue& v);

  model::JsonOutput out_;
  model::JsonWriter writer_;
  bool finite_ = true;
};

/// The canonical bytes of `value` written without the members that `omit`
/// names, in a buffer that starts with room for `reserve` bytes. Fails with
/// "invalid float value" when `value` holds a number that is not finite.
std::expected<std::string, model::JsonError> canonical_bytes(const model::JsonValue& value, const Omission* omit,
                                                             std::size_t reserve);

}  // namespace velmora::signing::detail
