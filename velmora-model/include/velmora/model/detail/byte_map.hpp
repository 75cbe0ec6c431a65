#pragma once
// A JSON object whose member values are all byte lists, read from a whole
// document in memory, its lists decoded on several threads when they are
// large: the blobs of an artifact set hold each byte as a number of its own.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::model::detail {

/// The members of a byte map in document order, and where the map ends.
struct PlainByteMap {
  std::vector<std::pair<std::string_view, std::vector<std::uint8_t>>> members;
  const std::uint8_t* end = nullptr;  // just past the closing brace
};

/// Reads the object that starts at [p, e) after JSON whitespace, when the
/// object is in the plain form that writers of byte maps give: member names
/// of printable ASCII without escapes, each value a byte list that the
/// reader of one byte list takes, JSON whitespace between tokens. Such an
/// object reads exactly as the full reader reads it. Any other text gives
/// nullopt, for the full reader to read it (with its exact errors and
/// positions).
std::optional<PlainByteMap> read_plain_byte_map(const std::uint8_t* p, const std::uint8_t* e);

}  // namespace velmora::model::detail
