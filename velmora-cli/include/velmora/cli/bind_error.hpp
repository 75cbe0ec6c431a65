#pragma once
// The error of turning a parse result into the command records: the parse
// result lacks what the records need. The parser enforces the grammar first,
// so these errors only guard a parse result that disagrees with the records.

#include <cstdint>
#include <string>

namespace velmora::cli {

enum class BindErrorKind : std::uint8_t {
  missing_subcommand,  ///< "a subcommand is required but one was not provided"
  invalid_subcommand,  ///< "the subcommand '{name}' wasn't recognized"
  missing_required,    ///< "the following required argument was not provided: {identifier}"
};

struct BindError {
  BindErrorKind kind = BindErrorKind::missing_required;
  std::string detail;  ///< the subcommand's name or the argument's identifier

  /// The error's text, as in the comments of BindErrorKind.
  std::string text() const;
};

}  // namespace velmora::cli
