#pragma once
// Reading one JSON document into a JsonValue.

#include <cstddef>
#include <expected>
#include <string_view>

#include "velmora/model/json_error.hpp"
#include "velmora/model/json_value.hpp"
#include "velmora/platform/io.hpp"

namespace velmora::model {

/// What a member name repeated within one object does.
enum class DuplicateNames : unsigned char {
  LastWins,  // the later value replaces the earlier one
  Refuse,    // the read fails with "duplicate member name '{}'"
};

/// Whether the reader checks that strings are UTF-8.
enum class Utf8 : unsigned char {
  Trusted,   // the input is known to be valid UTF-8 (text)
  Validate,  // the input may hold any bytes; strings are checked
};

/// The nesting limit of a document: it may nest arrays and objects
/// kNestingLimit - 1 levels deep, and the bracket that opens level
/// kNestingLimit fails with "recursion limit exceeded".
inline constexpr std::size_t kNestingLimit = 128;

struct JsonReadOptions {
  Utf8 utf8 = Utf8::Validate;
  DuplicateNames duplicates = DuplicateNames::LastWins;
};

/// Reads `bytes` as one JSON document: a value with only JSON whitespace
/// around it. Fails with the first error, positioned by line and column.
std::expected<JsonValue, JsonError> parse_json(std::string_view bytes, JsonReadOptions options = {});

/// Reads one JSON document from `in` up to the end of the stream, with the
/// positions of a one-byte stream reader. Strings are always checked for
/// UTF-8. A failed read fails with the I/O error's text and no position.
std::expected<JsonValue, JsonError> parse_json(platform::InputStream& in,
                                               DuplicateNames duplicates = DuplicateNames::LastWins);

}  // namespace velmora::model
