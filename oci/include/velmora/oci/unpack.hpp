#pragma once
// Unpacking an artifact set into a catalog: the catalog's own members from
// the root index's annotations, one entry per descriptor of the root index
// (its EntryConfig blob and, for inline content, its first layer), and each
// entry's trust manifests from the trust-manifest manifests filed as its
// referrers. Works in memory; the set is left unchanged.

#include <expected>
#include <optional>

#include "velmora/model/catalog.hpp"
#include "velmora/oci/oci_error.hpp"
#include "velmora/oci/records.hpp"

namespace velmora::oci {

/// The catalog packed in `set`. The catalog-level annotations are read
/// first, then the entries in the order of the root index; the first
/// failure is returned: UnsupportedIndexArtifactType, MissingSpecVersion,
/// MissingManifest, MissingBlob, MissingEntryContent, or Json for an
/// annotation or blob that is not a document of the expected kind.
std::expected<model::Velmora, OciError> unpack_artifact_set(const OciArtifactSet& set);

/// The catalog's extra members from the "velmora.extraFields" annotation:
/// none when it is absent, else the members of the object its text holds.
std::expected<std::optional<model::JsonObject>, OciError> read_extra_fields_annotation(const Annotations& annotations);

}  // namespace velmora::oci
