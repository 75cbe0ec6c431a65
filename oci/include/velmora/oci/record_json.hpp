#pragma once
// The JSON forms of the OCI records: the readers of each record from bytes,
// the compact writers whose bytes are hashed into digests, the indented
// writers of a layout's "index.json" and "oci-layout" files, and the writer
// of an artifact set file. No writer adds a final line feed.
//
// The readers accept a record as an object (members in any order, members it
// does not name dropped, a named member given twice refused) or as an array
// of its member values in table order; only JSON whitespace may follow it.
// They fail with the JSON reader's error, positioned by line and column.

#include <expected>
#include <string>
#include <string_view>

#include "velmora/model/json_error.hpp"
#include "velmora/oci/records.hpp"
#include "velmora/platform/io.hpp"

namespace velmora::oci {

/// Reads an artifact set file (the input of `oci unpack`).
std::expected<OciArtifactSet, model::JsonError> load_artifact_set_from_slice(std::string_view bytes);
/// Reads an image index (a layout's "index.json", a root index blob).
std::expected<OciImageIndex, model::JsonError> load_image_index_from_slice(std::string_view bytes);
/// Reads an image manifest (a manifest blob).
std::expected<OciImageManifest, model::JsonError> load_image_manifest_from_slice(std::string_view bytes);
/// Reads the content of an "oci-layout" file.
std::expected<OciLayoutMetadata, model::JsonError> load_layout_metadata_from_slice(std::string_view bytes);

/// The compact form of a manifest: the bytes its digest is taken of.
std::string encode_image_manifest(const OciImageManifest& manifest);
/// The compact form of an index: the bytes its digest is taken of.
std::string encode_image_index(const OciImageIndex& index);
/// An index indented by two spaces per level, as a layout's "index.json".
std::string write_layout_index_json(const OciImageIndex& index);
/// The "oci-layout" file's content, indented.
std::string write_layout_metadata_json(const OciLayoutMetadata& metadata);

/// Writes `set` indented (two spaces per level, one line per blob byte) to
/// `out` as it is serialized; fails with the first failed write, after which
/// what was written stays written. The members of large maps are serialized
/// ahead on a few threads, and written in order.
std::expected<void, platform::IoError> write_oci_artifact_set(const OciArtifactSet& set, platform::OutputSink& out);

}  // namespace velmora::oci
