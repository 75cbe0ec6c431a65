#pragma once
// Reading back the records that OCI artifacts carry as compact JSON: the
// host, signature and object annotations of an artifact set's root index,
// and the config blob of each trust manifest.

#include <expected>
#include <string_view>

#include "velmora/model/catalog.hpp"
#include "velmora/model/json_error.hpp"

namespace velmora::model {

/// Reads the text of a "velmora.host" annotation: one object with only JSON
/// whitespace after it. Members are met in text order; a named member given
/// twice fails with "duplicate field `...`". Every error carries its position.
std::expected<HostInfo, JsonError> load_host_info_from_str(std::string_view text);

/// The same for the text of a "velmora.signature" annotation.
std::expected<Signature, JsonError> load_signature_from_str(std::string_view text);

/// Reads the text of an annotation that holds one JSON object (the
/// "velmora.extensions" and "velmora.extraFields" annotations): a name given
/// twice keeps its later value; any other value fails with "invalid type:
/// ..., expected a map"; only JSON whitespace may follow. Every error
/// carries its position.
std::expected<JsonObject, JsonError> load_json_object_from_slice(std::string_view text);

/// Reads the config blob of a trust manifest: the bytes are parsed into one
/// value (a repeated name keeps its last value; syntax errors carry their
/// position), the manifest's members are read from it in name order (their
/// errors carry no position), the value becomes the manifest's
/// `source_json`, and then only JSON whitespace may follow ("trailing
/// characters" with its position otherwise).
std::expected<TrustManifest, JsonError> load_trust_manifest_from_slice(std::string_view bytes);

}  // namespace velmora::model
