#pragma once
// The canonical JSON form (RFC 8785): UTF-8, no whitespace, object members
// ordered by the UTF-16 code units of their names, numbers as doubles in
// ECMAScript's Number-to-String form, strings with the minimal escapes.

#include <expected>
#include <string>

#include "velmora/model/json_error.hpp"
#include "velmora/model/json_value.hpp"
#include "velmora/signing/trust_error.hpp"

namespace velmora::signing {

/// The canonical form of `value`. Integers are written as their nearest
/// double. Fails, without position, with "invalid float value" when `value`
/// holds a number that is NaN or infinite.
std::expected<std::string, model::JsonError> canonical_bytes_of_value(const model::JsonValue& value);

/// The canonical form of the JSON text `text` (any value, scalars included),
/// which it takes and releases once read. Fails with a `TrustError` of kind
/// `Json` when the strict reader refuses the text.
std::expected<std::string, TrustError> canonicalize(std::string text);

}  // namespace velmora::signing
