#pragma once
// How messages show values: the quoted form and the optional form.

#include <optional>
#include <string>
#include <string_view>

#include "velmora/model/describe.hpp"
#include "velmora/model/optional_text.hpp"

namespace velmora::validate {

/// `text` between double quotes, with quotes, backslashes, NUL, tab, CR, LF
/// and unprintable characters escaped.
inline std::string quoted(std::string_view text) {
  constexpr std::string_view kPrefix = "string ";  // how the model's describer names a string
  std::string described = model::describe_string(text);
  return described.substr(kPrefix.size());
}

/// None, or Some( the quoted text ).
inline std::string optional_quoted(const model::OptionalText& text) {
  return text ? "Some(" + validate::quoted(*text) + ")" : std::string("None");
}

}  // namespace velmora::validate
