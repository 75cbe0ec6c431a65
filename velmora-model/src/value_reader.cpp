/*
 * Turns an already parsed JsonValue into a catalog record or a trust manifest, and reports failure
 * as a JsonError.
 */
#include "velmora/model/value_reader.hpp"

namespace velmora::model {

std::expected<Velmora, JsonError> read_catalog(JsonValue value) {
  return read_record_from_value<Velmora>(std::move(value));
}

std::expected<TrustManifest, JsonError> deserialize_trust_manifest(JsonValue value) {
  return value_detail::refusal_to_error([&] { return value_detail::read_trust_manifest_element(value); });
}

}  // namespace velmora::model
