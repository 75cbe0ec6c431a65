#pragma once
// The records through which a catalog is described as OCI content: content
// descriptors, image manifests, image indexes, the "oci-layout" file of an
// image layout, and the artifact set (one packed catalog, with its manifests,
// referrers and blobs). Their JSON forms are declared once, as member tables,
// below. Members of the OCI documents that a record does not name are
// dropped when read and never written.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/member_table.hpp"

namespace velmora::oci {

/// The bytes of a blob.
using Blob = std::vector<std::uint8_t>;
/// Annotations: text to text, ordered by the bytes of the keys.
using Annotations = std::map<std::string, std::string, std::less<>>;

/// A reference to one blob or one manifest.
struct OciDescriptor {
  std::string media_type;
  std::string digest;
  std::uint64_t size = 0;
  std::optional<std::string> artifact_type;
  Annotations annotations;
};

/// One image manifest.
struct OciImageManifest {
  std::uint32_t schema_version = 0;
  std::string media_type;
  std::optional<std::string> artifact_type;
  OciDescriptor config;
  std::vector<OciDescriptor> layers;
  std::optional<OciDescriptor> subject;
  Annotations annotations;
};

/// One image index.
struct OciImageIndex {
  std::uint32_t schema_version = 0;
  std::string media_type;
  std::optional<std::string> artifact_type;
  std::vector<OciDescriptor> manifests;
  Annotations annotations;
};

/// The content of an image layout's "oci-layout" file.
struct OciLayoutMetadata {
  std::string image_layout_version;
};

/// One packed catalog: the root index, the entry manifests under their
/// digests, the manifests that refer to each entry manifest (under its
/// digest, in the order they were added), and every blob under its digest.
struct OciArtifactSet {
  OciImageIndex index;
  std::map<std::string, OciImageManifest, std::less<>> manifests;
  std::map<std::string, std::vector<OciImageManifest>, std::less<>> referrers;
  std::map<std::string, Blob, std::less<>> blobs;
};

}  // namespace velmora::oci

namespace velmora::model {

template <>
struct RecordTable<oci::OciDescriptor> {
  using R = oci::OciDescriptor;
  static constexpr std::string_view kExpecting = "struct OciDescriptor";
  static constexpr bool kArrayForm = true;
  static constexpr auto kMembers = std::tuple{
      required_member("mediaType", &R::media_type),
      required_member("digest", &R::digest),
      required_member("size", &R::size),
      Member<R, std::optional<std::string>>{"artifactType", &R::artifact_type},
      Member<R, oci::Annotations>{"annotations", &R::annotations},
  };
};

template <>
struct RecordTable<oci::OciImageManifest> {
  using R = oci::OciImageManifest;
  static constexpr std::string_view kExpecting = "struct OciImageManifest";
  static constexpr bool kArrayForm = true;
  static constexpr auto kMembers = std::tuple{
      required_member("schemaVersion", &R::schema_version),
      required_member("mediaType", &R::media_type),
      Member<R, std::optional<std::string>>{"artifactType", &R::artifact_type},
      required_member("config", &R::config),
      Member<R, std::vector<oci::OciDescriptor>>{"layers", &R::layers},
      Member<R, std::optional<oci::OciDescriptor>>{"subject", &R::subject},
      Member<R, oci::Annotations>{"annotations", &R::annotations},
  };
};

template <>
struct RecordTable<oci::OciImageIndex> {
  using R = oci::OciImageIndex;
  static constexpr std::string_view kExpecting = "struct OciImageIndex";
  static constexpr bool kArrayForm = true;
  static constexpr auto kMembers = std::tuple{
      required_member("schemaVersion", &R::schema_version),
      required_member("mediaType", &R::media_type),
      Member<R, std::optional<std::string>>{"artifactType", &R::artifact_type},
      required_member("manifests", &R::manifests, WriteRule::Always),
      Member<R, oci::Annotations>{"annotations", &R::annotations},
  };
};

template <>
struct RecordTable<oci::OciLayoutMetadata> {
  using R = oci::OciLayoutMetadata;
  static constexpr std::string_view kExpecting = "struct OciLayoutMetadata";
  static constexpr bool kArrayForm = true;
  static constexpr auto kMembers = std::tuple{
      required_member("imageLayoutVersion", &R::image_layout_version),
  };
};

template <>
struct RecordTable<oci::OciArtifactSet> {
  using R = oci::OciArtifactSet;
  static constexpr std::string_view kExpecting = "struct OciArtifactSet";
  static constexpr bool kArrayForm = true;
  static constexpr auto kMembers = std::tuple{
      required_member("index", &R::index),
      Member<R, decltype(R::manifests)>{"manifests", &R::manifests},
      Member<R, decltype(R::referrers)>{"referrers", &R::referrers},
      Member<R, decltype(R::blobs)>{"blobs", &R::blobs},
  };
};

}  // namespace velmora::model

namespace velmora::oci {
using model::operator==;
}  // namespace velmora::oci
