#include "velmora/model/record_value.hpp"
#include "velmora/signing/signing_input.hpp"

namespace velmora::signing {

std::expected<std::string, TrustError> signing_input_of_manifest(const model::TrustManifest& manifest) {
  // The received JSON is signed as it came (null members, empty lists and
  // number forms kept), without copying it.
  if (const model::JsonValue* source = model::get_source_json_if_unchanged(manifest)) {
    return signing_input_of_value(*source);
  }
  auto value = model::trust_manifest_to_value(manifest);
  if (!value) return std::unexpected(TrustError::json(std::move(value.error())));
  return signing_input_of_value(*value);
}

}  // namespace velmora::signing
