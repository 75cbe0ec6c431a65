#pragma once
// The reader's internal failure, unwound to the API boundary where it becomes
// a JsonError.

#include <cstddef>
#include <string>

namespace velmora::model::detail {

struct Failure {
  enum class Kind : unsigned char {
    Positioned,    // offset holds the position
    Unpositioned,  // receives the reader's position where it is caught
    Io,            // a failed read of the input: never positioned
  };

  std::string message;
  Kind kind = Kind::Unpositioned;
  std::size_t offset = 0;
  /// Moves the column back by this many bytes (never below 0).
  std::size_t column_back = 0;

  static Failure at(std::string message, std::size_t offset, std::size_t column_back = 0) {
    return Failure{std::move(message), Kind::Positioned, offset, column_back};
  }
  static Failure unpositioned(std::string message) { return Failure{std::move(message), Kind::Unpositioned, 0, 0}; }
  static Failure io(std::string message) { return Failure{std::move(message), Kind::Io, 0, 0}; }
};

}  // namespace velmora::model::detail
