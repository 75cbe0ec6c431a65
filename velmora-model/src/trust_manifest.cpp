/*
 * Returns the manifest's stored source JSON only if it is an object that reads back into an equal
 * manifest, and null otherwise.
 */
#include "velmora/model/value_reader.hpp"

namespace velmora::model {

const JsonValue* get_source_json_if_unchanged(const TrustManifest& manifest) {
  if (!manifest.source_json || !manifest.source_json->is_object()) return nullptr;
  auto fresh = read_record_from_value<TrustManifest>(*manifest.source_json);
  if (!fresh || !(*fresh == manifest)) return nullptr;
  return &*manifest.source_json;
}

}  // namespace velmora::model
