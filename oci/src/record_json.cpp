#include "velmora/oci/record_json.hpp"

#include "velmora/model/record_text.hpp"
#include "velmora/model/record_writer.hpp"

namespace velmora::oci {

using model::JsonError;
using model::JsonLayout;

std::expected<OciArtifactSet, JsonError> load_artifact_set_from_slice(std::string_view bytes) {
  return model::parse_record<OciArtifactSet>(bytes);
}

std::expected<OciImageIndex, JsonError> load_image_index_from_slice(std::string_view bytes) {
  return model::parse_record<OciImageIndex>(bytes);
}

std::expected<OciImageManifest, JsonError> load_image_manifest_from_slice(std::string_view bytes) {
  return model::parse_record<OciImageManifest>(bytes);
}

std::expected<OciLayoutMetadata, JsonError> load_layout_metadata_from_slice(std::string_view bytes) {
  return model::parse_record<OciLayoutMetadata>(bytes);
}

std::string encode_image_manifest(const OciImageManifest& manifest) {
  return model::record_to_json(manifest, JsonLayout::Compact);
}

std::string encode_image_index(const OciImageIndex& index) { return model::record_to_json(index, JsonLayout::Compact); }

std::string write_layout_index_json(const OciImageIndex& index) {
  return model::record_to_json(index, JsonLayout::Indented);
}

std::string write_layout_metadata_json(const OciLayoutMetadata& metadata) {
  return model::record_to_json(metadata, JsonLayout::Indented);
}

std::expected<void, platform::IoError> write_oci_artifact_set(const OciArtifactSet& set, platform::OutputSink& out) {
  return model::write_record_to(set, out);
}

}  // namespace velmora::oci
