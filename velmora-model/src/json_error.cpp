/*
 * Renders the message, adding line and column when a position is known.
 */
#include "velmora/model/json_error.hpp"

#include <fmt/format.h>

namespace velmora::model {

std::string JsonError::text() const {
  if (!has_position()) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

}  // namespace velmora::model
