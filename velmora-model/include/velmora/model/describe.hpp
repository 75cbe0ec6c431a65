#pragma once
// The texts of the readers' type and value errors.

#include <string>
#include <string_view>

#include "velmora/model/json_value.hpp"

namespace velmora::model {

/// How an error names a value that was found: "null", "boolean `true`",
/// "integer `5`", "floating point `1.0`", "string \"text\"", "sequence", "map".
std::string describe_found(const JsonValue& value);

/// "string " and the text quoted: a double quote, backslash, tab, line feed,
/// carriage return and NUL as \", \\, \t, \n, \r, \0; other controls,
/// separators other than the space, combining marks and characters that do
/// not print as \u{hex}.
std::string describe_string(std::string_view text);

/// "invalid type: {found}, expected {expected}".
std::string invalid_type(std::string_view found, std::string_view expected);

/// "invalid value: {found}, expected {expected}".
std::string invalid_value(std::string_view found, std::string_view expected);

}  // namespace velmora::model
