#pragma once
// The elements of a long array (or the members of a long object) in a
// document held in memory, read in runs on several threads: where the runs
// may begin, and the chain that proves where they do.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/platform/helper_pool.hpp"

namespace velmora::model {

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
/// `guess_element_run_starts`), in a document that ends at `end`, and hands
/// the runs that follow each other from the first start to the closing
/// bracket, in order, to `use(run)` on this thread. True once the run that
/// closes the list was handed on; false where the list cannot be read so
/// (runs may have been handed on before that).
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
/// `read_run` on this thread. The elements of the runs handed on are then
/// those of reading one element after another. Starts may lie past the
/// list's end: once a run read up to the closing bracket, runs from later
/// starts are not begun.
///
/// Runs are handed on as soon as they and those before them are read, and
/// this thread reads runs itself while the next one is not: handing the runs
/// on overlaps their reading. An exception of `read_run` or `use` is passed
/// on once the helper threads left the step.
template <class ReadRun, class Use>
bool chain_runs(const std::vector<const std::uint8_t*>& starts, const std::uint8_t* end, std::size_t threads,
                const ReadRun& read_run, const Use& use) {
  using Result = decltype(read_run(end, end, end));
  const std::size_t runs = starts.size();
  if (runs == 0) return false;
  std::atomic<std::size_t> closed_at{runs};  // the first run found to close the list
  const std::uint8_t* at = starts.front();   // where the chain has come to
  enum class Outcome { Open, Closed, Failed } outcome = Outcome::Open;
  // Hands on `run`, read from `at`; false once the chain ends.
  const auto take = [&](Result&& run) {
    // A run moves on, or closes the list.
    if (!run.closed && run.end <= at) {
      outcome = Outcome::Failed;
      return false;
    }
    at = run.end;
    const bool closed = run.closed;
    use(std::move(run));
    if (closed) outcome = Outcome::Closed;
    return !closed;
  };
  // Reads from `at` on this thread, up to `limit`.
  const auto read_here = [&](const std::uint8_t* limit) {
    Result run = read_run(at, limit, end);
    if (run.read) return take(std::move(run));
    outcome = Outcome::Failed;
    return false;
  };
  platform::produce_in_order(
      runs, threads, runs,
      [&](std::size_t r) {
        // Past a run that closes the list: not read.
        if (r > closed_at.load(std::memory_order_relaxed)) return Result();
        Result run = read_run(starts[r], r + 1 < runs ? starts[r + 1] : end, r + 2 < runs ? starts[r + 2] : end);
        if (run.read && run.closed) {
          std::size_t closed = closed_at.load(std::memory_order_relaxed);
          while (r < closed && !closed_at.compare_exchange_weak(closed, r, std::memory_order_relaxed)) {
          }
        }
        return run;
      },
      [&](std::size_t r, Result&& run) {
        for (;;) {
          if (starts[r] < at) return true;  // within what the chain holds
          if (starts[r] == at && run.read) return take(std::move(run));
          // The elements from `at` up to this run's start, or up to the
          // next one's where this one failed, are read here.
          const std::uint8_t* const limit = starts[r] > at ? starts[r] : r + 1 < runs ? starts[r + 1] : end;
          if (!read_here(limit)) return false;
        }
      });
  // The rest of the list after the last start.
  while (outcome == Outcome::Open) read_here(end);
  return outcome == Outcome::Closed;
}

/// The same, giving the runs in order: none when the list cannot be read so.
template <class ReadRun>
auto chain_runs(const std::vector<const std::uint8_t*>& starts, const std::uint8_t* end, std::size_t threads,
                const ReadRun& read_run) -> std::vector<decltype(read_run(end, end, end))> {
  std::vector<decltype(read_run(end, end, end))> chain;
  if (!chain_runs(starts, end, threads, read_run, [&](auto&& run) { chain.push_back(std::move(run)); })) return {};
  return chain;
}

}  // namespace velmora::model
