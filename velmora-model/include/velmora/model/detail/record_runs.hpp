#pragma once
// Where the elements of a long array in a document held in memory may be
// cut into runs, so that the runs are read on several threads.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/platform/helper_threads.hpp"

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

/// Where a run of elements ended; a run's result type has these members.
struct RunEnd {
  const std::uint8_t* end = nullptr;  // the next element's start, or the closing bracket
  bool closed = false;                // `end` is the closing bracket
  bool read = false;                  // false: the run failed
};

/// Reads the elements of a list in runs from `starts` (see
/// `guess_element_run_starts`), in a document that ends at `end`, and gives
/// the runs that follow each other from the first start to the closing
/// bracket, in order; none when the list cannot be read so.
///
/// `read_run(start, limit, stop)` reads from the element at `start` up to
/// the first element that starts at or past `limit`, or the closing
/// bracket, seeing the document end at `stop`, and returns a result with the
/// members of RunEnd. It is called for each start, on up to `threads`
/// threads, with `stop` at the start after next: a run that goes on past
/// it has met an element of more than a run's share, or started where no
/// element does. A run is used only where the run before it ended exactly at
/// its start, which proves that start the start of an element; the elements
/// from the end of one used run to the start of the next are read by
/// `read_run` on this thread. The elements of the runs given are then those
/// of reading one element after another. Starts may lie past the list's
/// end: once a run read up to the closing bracket, runs from later starts
/// are not begun.
template <class ReadRun>
auto chain_runs(const std::vector<const std::uint8_t*>& starts, const std::uint8_t* end, std::size_t threads,
                const ReadRun& read_run) -> std::vector<decltype(read_run(end, end, end))> {
  using Result = decltype(read_run(end, end, end));
  const std::size_t runs = starts.size();
  std::vector<Result> results(runs);
  platform::for_each_run(
      runs,
      [&](std::size_t r) {
        results[r] = read_run(starts[r], r + 1 < runs ? starts[r + 1] : end, r + 2 < runs ? starts[r + 2] : end);
        // Past a run that closes the list, guesses lie beyond it: the runs
        // not yet started there are left out.
        return !(results[r].read && results[r].closed);
      },
      threads);
  std::vector<Result> chain;
  const std::uint8_t* at = starts.front();
  for (std::size_t r = 0;;) {
    while (r < runs && starts[r] < at) ++r;
    Result run;
    if (r < runs && starts[r] == at && results[r].read) {
      run = std::move(results[r++]);
    } else {
      std::size_t next = r;
      while (next < runs && starts[next] <= at) ++next;
      run = read_run(at, next < runs ? starts[next] : end, end);
      if (!run.read) return {};
    }
    // A run moves on, or closes the list.
    if (!run.closed && run.end <= at) return {};
    at = run.end;
    const bool closed = run.closed;
    chain.push_back(std::move(run));
    if (closed) return chain;
  }
}

}  // namespace velmora::model::detail
