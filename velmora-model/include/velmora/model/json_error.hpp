#pragma once
// The JSON reader's error: a message and, when it has one, the line and
// column at which the reader stood.

#include <cstdint>
#include <string>

namespace velmora::model {

struct JsonError {
  std::string message;
  /// 1-based line; 0 when the error carries no position.
  std::uint64_t line = 0;
  /// Bytes between the start of the line and the position.
  std::uint64_t column = 0;

  bool has_position() const { return line != 0; }
  /// The message, followed by " at line {} column {}" when positioned.
  std::string text() const;

  friend bool operator==(const JsonError&, const JsonError&) = default;
};

}  // namespace velmora::model
