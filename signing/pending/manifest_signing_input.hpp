#pragma once
// The signing input of a trust manifest record. Joins the build once the
// trust manifest record and its conversion to a JSON value exist: the
// declaration then moves to include/velmora/signing/signing_input.hpp and the
// definition to src/.

#include <expected>
#include <string>

#include "velmora/model/trust_manifest.hpp"
#include "velmora/signing/trust_error.hpp"

namespace velmora::signing {

/// The signing input of `manifest`, which is left unchanged: built from the
/// JSON object the manifest was read from while the record still equals what
/// that object reads as, otherwise from the record converted by the model's
/// write rules. Fails with a `TrustError` of kind `Json` when the conversion
/// or the canonical form fails.
std::expected<std::string, TrustError> signing_input_of_manifest(const model::TrustManifest& manifest);

}  // namespace velmora::signing
