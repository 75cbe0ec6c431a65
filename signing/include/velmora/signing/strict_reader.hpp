#pragma once
// The strict JSON reader: the JSON reader core with UTF-8 checked, a member
// name repeated within one object refused, and only finite numbers accepted.
// It reads the texts over which signatures and digests are computed.

#include <expected>
#include <string>
#include <string_view>

#include "velmora/model/json_error.hpp"
#include "velmora/model/json_events.hpp"
#include "velmora/model/json_value.hpp"
#include "velmora/signing/trust_error.hpp"

namespace velmora::signing {

/// Reads `bytes` as one JSON document. Fails with the reader's error (message
/// and position) on malformed JSON, bytes that are not UTF-8 inside strings,
/// a member name given twice in one object ("duplicate member name '{}'"),
/// or a number that is not a finite double ("number is not finite").
std::expected<model::JsonValue, model::JsonError> parse_json_strict(std::string_view bytes);

/// Reads `bytes` as `parse_json_strict` does, with the same errors at the
/// same positions, reporting its values to `handler` instead of building
/// them.
std::expected<void, model::JsonError> read_json_strict_events(std::string_view bytes, model::JsonEventHandler& handler);

/// The same over bytes it takes and releases once read; fails with a
/// `TrustError` of kind `Json` carrying the reader's error.
std::expected<model::JsonValue, TrustError> parse_json_strict_text(std::string bytes);

}  // namespace velmora::signing
