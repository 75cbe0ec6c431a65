// Not compiled yet: see manifest_signing_input.hpp.

#include "manifest_signing_input.hpp"

#include <functional>
#include <optional>

#include "velmora/signing/signing_input.hpp"

namespace velmora::signing {

namespace {

// The kept source JSON, whether the record hands it out as a pointer or as
// an optional reference.
const model::JsonValue* kept_source(const model::JsonValue* source) { return source; }
const model::JsonValue* kept_source(std::optional<std::reference_wrapper<const model::JsonValue>> source) {
  return source ? &source->get() : nullptr;
}

// The converted record, whether the conversion can fail or not.
std::expected<model::JsonValue, model::JsonError> converted(model::JsonValue value) { return value; }
std::expected<model::JsonValue, model::JsonError> converted(std::expected<model::JsonValue, model::JsonError> value) {
  return value;
}

}  // namespace

std::expected<std::string, TrustError> signing_input_of_manifest(const model::TrustManifest& manifest) {
  // The received JSON is signed as it came (null members, empty lists,
  // absent texts and number forms kept), without copying it.
  if (const model::JsonValue* source = kept_source(manifest.get_source_json_if_unchanged())) {
    return signing_input_of_value(*source);
  }
  auto value = converted(model::trust_manifest_to_value(manifest));
  if (!value) return std::unexpected(TrustError::json(std::move(value.error())));
  return signing_input_of_value(*value);
}

}  // namespace velmora::signing
