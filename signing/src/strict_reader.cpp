#include "velmora/signing/strict_reader.hpp"

#include <cmath>

#include "velmora/model/json_reader.hpp"

namespace velmora::signing {

namespace {

constexpr model::JsonReadOptions kStrict{model::Utf8::Validate, model::DuplicateNames::Refuse};

bool all_numbers_finite(const model::JsonValue& v) {
  switch (v.kind()) {
    case model::JsonValue::Kind::Double:
      return std::isfinite(v.as_double());
    case model::JsonValue::Kind::Array:
      for (const model::JsonValue& item : v.as_array()) {
        if (!all_numbers_finite(item)) return false;
      }
      return true;
    case model::JsonValue::Kind::Object:
      for (const model::JsonMember& m : v.as_object()) {
        if (!all_numbers_finite(m.value)) return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

std::expected<model::JsonValue, model::JsonError> parse_json_strict(std::string_view bytes) {
  auto value = model::parse_json(bytes, kStrict);
  // The reader refuses literals beyond the double range, so this check never
  // decides on text; it keeps the promise of finite numbers on its own.
  if (value && !all_numbers_finite(*value)) return std::unexpected(model::JsonError{"number is not finite"});
  return value;
}

std::expected<void, model::JsonError> read_json_strict_events(std::string_view bytes,
                                                              model::JsonEventHandler& handler) {
  // Numbers need no check here: the reader refuses literals beyond the
  // double range.
  return model::read_json_events(bytes, kStrict, handler);
}

std::expected<model::JsonValue, TrustError> parse_json_strict_text(std::string bytes) {
  auto value = parse_json_strict(bytes);
  std::string().swap(bytes);
  if (!value) return std::unexpected(TrustError::json(std::move(value.error())));
  return std::move(*value);
}

}  // namespace velmora::signing
