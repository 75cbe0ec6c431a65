#include "velmora/oci/record_json.hpp"

#include <iterator>
#include <vector>

#include "velmora/model/piece_writer.hpp"
#include "velmora/model/record_text.hpp"
#include "velmora/model/record_writer.hpp"
#include "velmora/platform/run_policy.hpp"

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

namespace {

// Asks for the memory of the parts of a value that are written first, ahead
// of its writing: the values of a map lie scattered in memory, and their
// text is mostly short, so that writing them waits mostly on memory.
void prefetch(const void* p) { __builtin_prefetch(p); }
void prefetch_parts(const Blob& blob) { prefetch(blob.data()); }
void prefetch_parts(const OciDescriptor& d) {
  prefetch(d.media_type.data());
  prefetch(d.digest.data());
}
void prefetch_parts(const OciImageManifest& m) {
  prefetch(m.media_type.data());
  prefetch_parts(m.config);
  if (!m.layers.empty()) prefetch_parts(m.layers.front());
}
void prefetch_parts(const std::vector<OciImageManifest>& manifests) {
  if (!manifests.empty()) prefetch_parts(manifests.front());
}

// Members ahead of the one being written whose memory is asked for.
constexpr std::size_t kPrefetchAhead = 4;

// Writes the members of `map` into the open object of `w` in pieces on
// helper threads.
template <class V>
void write_members_in_pieces(model::JsonWriter& w, const std::map<std::string, V, std::less<>>& map) {
  using Iterator = typename std::map<std::string, V, std::less<>>::const_iterator;
  std::vector<Iterator> starts;
  std::size_t i = 0;
  for (auto it = map.begin(); it != map.end(); ++it, ++i) {
    if (i % platform::kRecordsPerPiece == 0) starts.push_back(it);
  }
  starts.push_back(map.end());
  model::write_in_pieces(w, starts.size() - 1, [&](std::size_t p, model::JsonWriter& piece) {
    auto ahead = starts[p];
    for (std::size_t k = 0; k < kPrefetchAhead && ahead != map.end(); ++k) ++ahead;
    for (auto it = starts[p]; it != starts[p + 1]; ++it) {
      if (ahead != map.end()) {
        prefetch(ahead->first.data());
        prefetch_parts(ahead->second);
        ++ahead;
      }
      model::write_record_member(piece, it->first, it->second);
    }
  });
}

}  // namespace

std::expected<void, platform::IoError> write_oci_artifact_set(const OciArtifactSet& set, platform::OutputSink& out) {
  // The set's members as the record writer writes them, but the members of
  // its maps, most of the text, are written in pieces on helper threads.
  static_assert(!model::KeepsUnknownMembers<OciArtifactSet>);
  model::JsonOutput o(out);
  model::JsonWriter w(o, model::JsonLayout::Indented);
  w.begin_object();
  model::for_each_written_member(set, [&](std::string_view name, const auto& value) {
    w.name(name);
    if constexpr (model::IsMap<std::remove_cvref_t<decltype(value)>>::value) {
      w.begin_object();
      write_members_in_pieces(w, value);
      w.end_object();
    } else {
      model::write_record_value(w, value);
    }
  });
  w.end_object();
  return o.finish();
}

}  // namespace velmora::oci
