#pragma once
// Where the elements of a long array in a document held in memory may be
// cut into runs, so that the runs are read on several threads.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velmora::model::detail {

/// Guessed starts of `run_count` runs of the elements of the array whose
/// content begins at `open`, just after its "[", in `document`: the first
/// element's start, then places about evenly apart where the bytes that
/// stand between the first two elements and the second one's beginning
/// stand again (of an object, up to its first name's colon, 16 bytes at
/// most; of an array or a string, its first byte; of anything else, only the
/// separator). A guess is looked for a few elements' lengths from its place,
/// not further: a document that never repeats those bytes costs little.
/// Likely starts, not certain ones: a string or a deeper array may hold the
/// same bytes, and the reader of the runs must tell. Empty when the array
/// has fewer than two elements or its first element is not sound JSON.
/// With `members`, the same for the members of the object whose content
/// begins at `open`: a member's start is its name's opening quote, and its
/// beginning is its name up to a colon in it, 8 bytes at most.
std::vector<const std::uint8_t*> guess_element_run_starts(std::string_view document, const std::uint8_t* open,
                                                          std::size_t run_count, bool members = false);

}  // namespace velmora::model::detail
