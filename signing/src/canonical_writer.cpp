/*
 * Writes a parsed JSON value in canonical form into a caller's string. value() dispatches on the
 * value's kind, object() picks the member order, member() applies the omission, and number()
 * formats through canonical_number. Object order uses utf16_less, which compares names one
 * character at a time by utf16_weight. A number that is not finite writes nothing and clears
 * finite_, so canonical_bytes returns an error instead of the text.
 */
#include "canonical_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ecmascript_number.hpp"

namespace velmora::signing::detail {

namespace {

// The character at `s[i]` and its length, mapped to a weight whose order is
// the order of UTF-16 code units: characters below U+D800 weigh their code
// point, characters beyond U+FFFF (whose leading surrogate is 0xD800 to
// 0xDBFF) come next, then U+E000 to U+FFFF, then bytes that are not UTF-8.
std::uint32_t utf16_weight(std::string_view s, std::size_t i, std::size_t& length) {
  const auto byte = [&](std::size_t k) -> std::uint32_t {
    // Bytes past the end read as 0, so a sequence cut short fails the continuation test and weighs
    // as a lone byte.
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  const auto continuation = [&](std::size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
  const std::uint32_t b0 = byte(0);
  std::uint32_t cp = 0;
  length = 1;
  // Example: "é" (C3 A9) gives cp = (0x03 << 6) | 0x29 = 0xE9 with length 2; U+1F600 (F0 9F 98 80)
  // weighs 0xD800 + 0xF600 = 0x1CE00.
  if (b0 < 0x80) {
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF && continuation(1)) {
    cp = ((b0 & 0x1F) << 6) | (byte(1) & 0x3F);
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF && continuation(1) && continuation(2)) {
    cp = ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    // Overlong forms and encoded surrogates weigh as a single non-UTF-8 byte with length 1, above
    // every character.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0x110000 + b0;
    length = 3;
  } else if (b0 >= 0xF0 && b0 <= 0xF4 && continuation(1) && continuation(2) && continuation(3)) {
    cp = ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0x110000 + b0;
    length = 4;
  } else {
    return 0x110000 + b0;
  }
  if (cp < 0xD800) return cp;
  // Characters beyond U+FFFF map to 0xD800 to 0x10D7FF, keeping their order among themselves. This
  // stays below U+E000's weight of 0x10E000, as their leading surrogates sort below U+E000.
  if (cp >= 0x10000) return 0xD800 + (cp - 0x10000);
  return cp + 0x100000;
}

// Only names with a character beyond U+FFFF (lead byte 0xF0 and above) can
// sort differently by UTF-16 code units than by bytes.
bool byte_order_is_utf16_order(const model::JsonObject& o) {
  for (const model::JsonMember& m : o) {
    for (char c : m.name.view()) {
      if (static_cast<unsigned char>(c) >= 0xF0) return false;
    }
  }
  return true;
}

}  // namespace

bool utf16_less(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t la = 0;
    std::size_t lb = 0;
    const std::uint32_t wa = utf16_weight(a, i, la);
    const std::uint32_t wb = utf16_weight(b, j, lb);
    if (wa != wb) return wa < wb;
    i += la;
    j += lb;
  }
  // Equal up to the shorter name: only a proper prefix of `b` is less, so equal names compare
  // false both ways.
  return i == a.size() && j < b.size();
}

void CanonicalWriter::value(const model::JsonValue& v, const Omission* omit) {
  using Kind = model::JsonValue::Kind;
  switch (v.kind()) {
    case Kind::Null:
      writer_.null();
      return;
    case Kind::Bool:
      writer_.boolean(v.as_bool());
      return;
    case Kind::Unsigned:
    case Kind::Signed:
    case Kind::Double:
      number(v);
      return;
    case Kind::String:
      writer_.string(v.as_string());
      return;
    case Kind::Array:
      writer_.begin_array();
      for (const model::JsonValue& item : v.as_array()) {
        writer_.element();
        // Array elements get no omission: it applies only to object members.
        value(item);
      }
      writer_.end_array();
      return;
    case Kind::Object:
      object(v.as_object(), omit);
      return;
  }
}

void CanonicalWriter::object(const model::JsonObject& o, const Omission* omit) {
  writer_.begin_object();
  // Without a name holding a lead byte of 0xF0 or more, the members are written in the order the
  // object holds them, and no sort is done.
  if (byte_order_is_utf16_order(o)) {
    for (const model::JsonMember& m : o) member(m, omit);
  } else {
    std::vector<const model::JsonMember*> order;
    order.reserve(o.size());
    for (const model::JsonMember& m : o) order.push_back(&m);
    // Sorting pointers leaves the object untouched and avoids copying members.
    std::sort(order.begin(), order.end(),
              [](const model::JsonMember* a, const model::JsonMember* b) { return utf16_less(a->name, b->name); });
    for (const model::JsonMember* m : order) member(*m, omit);
  }
  writer_.end_object();
}

void CanonicalWriter::member(const model::JsonMember& m, const Omission* omit) {
  // The inner omission passes only to the value of the member named `within`; every other member's
  // value is written whole.
  const Omission* inner = nullptr;
  if (omit) {
    if (m.name == omit->name) return;
    if (omit->inner && m.name == omit->within) inner = omit->inner;
  }
  writer_.name(m.name);
  value(m.value, inner);
}

std::size_t canonical_number(const model::JsonValue& v, char* out) {
  // Every number is written as a double: integers beyond 2^53 round to the
  // nearest one.
  double d = 0;
  switch (v.kind()) {
    case model::JsonValue::Kind::Unsigned:
      d = static_cast<double>(v.as_unsigned());
      break;
    case model::JsonValue::Kind::Signed:
      d = static_cast<double>(v.as_signed());
      break;
    default:
      d = v.as_double();
      // Infinity and NaN have no ECMAScript text here; 0 tells the caller nothing was written.
      if (!std::isfinite(d)) return 0;
      break;
  }
  return format_ecmascript_number(d, out);
}

void CanonicalWriter::number(const model::JsonValue& v) {
  char buf[kEcmaScriptNumberChars];
  const std::size_t n = canonical_number(v, buf);
  if (n == 0) {
    finite_ = false;
    // Writing goes on after this, but ok() now stays false for the rest of the writer's life.
    return;
  }
  out_.write(std::string_view(buf, n));
}

std::expected<std::string, model::JsonError> canonical_bytes(const model::JsonValue& value, const Omission* omit,
                                                             std::size_t reserve) {
  std::string out;
  out.reserve(reserve);
  CanonicalWriter writer(out);
  writer.value(value, omit);
  // The partly written text is dropped with the error.
  if (!writer.ok()) return std::unexpected(model::JsonError{"invalid float value"});
  return out;
}

}  // namespace velmora::signing::detail
