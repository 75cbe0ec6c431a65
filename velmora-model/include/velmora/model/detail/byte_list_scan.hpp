#pragma once
// The fast path of byte lists: runs of plain elements read many at once.

#include <cstdint>
#include <vector>

namespace velmora::model::detail {

/// Reads the elements of a byte list from `p` (after the opening bracket
/// when `first`, else after an element) for as long as each is plainly an
/// integer from 0 to 255 written with one to three digits and lies whole
/// before `end`, appending them to `out` and clearing `first` once one was
/// read. Returns where it stopped: before anything else, none of which it
/// has consumed; the general element steps go on from there. Runs of
/// elements laid out one per line are read a block of 64 bytes at a time,
/// with vector instructions chosen once for the processor.
const std::uint8_t* scan_byte_run(const std::uint8_t* p, const std::uint8_t* end, std::vector<std::uint8_t>& out,
                                  bool& first);

}  // namespace velmora::model::detail
