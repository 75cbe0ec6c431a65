#pragma once
// The signing input of a signed object (a catalog, a trust manifest): its
// canonical JSON form without the top-level member "additionalSignatures" and
// without the member "jws" of its top-level "signature" object.

#include <expected>
#include <string>

#include "velmora/model/json_value.hpp"
#include "velmora/signing/trust_error.hpp"

namespace velmora::signing {

/// Removes, in place, the top-level "additionalSignatures" member of an
/// object and the "jws" member of its top-level "signature" object (when
/// that is an object). Leaves anything else, nested objects included, as it is.
void strip_signature_members(model::JsonValue& value);

/// The signing input of `value`, which is left unchanged: the canonical form
/// of `value` as `strip_signature_members` would leave it. Fails with a
/// `TrustError` of kind `Json` when the canonical form fails (a number that
/// is not finite).
std::expected<std::string, TrustError> signing_input_of_value(const model::JsonValue& value);

}  // namespace velmora::signing
