#pragma once
// Where a long list of records in a document held in memory may be cut, so
// that its records are read in runs on several threads.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmora::model::detail {

/// The starts of the runs in which to read the list whose opening bracket is
/// at `open`, in a document that ends at `end`: `open` first, then commas,
/// about `run_bytes` apart, that are likely to stand between two of the
/// list's elements: a comma after a closing brace, before an opening one,
/// with the same white space before that brace as before the list's first
/// element. Likely, not certain: a comma inside a string or a deeper list
/// may look the same, and the reader of the runs must tell. Only `open`
/// when fewer than two runs' bytes follow it, or the list's first element is
/// not an object.
std::vector<const std::uint8_t*> record_run_starts(const std::uint8_t* open, const std::uint8_t* end,
                                                   std::size_t run_bytes);

}  // namespace velmora::model::detail
