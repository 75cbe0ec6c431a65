#pragma once
// Where the elements of a long array in a document held in memory may be
// cut into runs, so that the runs are read on several threads.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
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
/// This thread hands each run on as soon as it and those before it are
/// read, and reads runs itself while the next one is not: handing the runs
/// on overlaps their reading. An exception of `read_run` or `use` is passed
/// on once the helper threads stopped.
template <class ReadRun, class Use>
bool chain_runs(const std::vector<const std::uint8_t*>& starts, const std::uint8_t* end, std::size_t threads,
                const ReadRun& read_run, const Use& use) {
  using Result = decltype(read_run(end, end, end));
  const std::size_t runs = starts.size();
  if (runs == 0) return false;
  std::vector<Result> results(runs);
  std::vector<std::atomic<bool>> ready(runs);
  std::atomic<std::size_t> next_run{0};
  std::atomic<std::size_t> closed_at{runs};  // the first run found to close the list
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable readied;
  std::exception_ptr thrown;  // the first exception of a helper's run

  // Reads the next run not begun (past a closing run, marks it unread);
  // false when none is left.
  const auto read_next = [&] {
    const std::size_t r = next_run.fetch_add(1, std::memory_order_relaxed);
    if (r >= runs || stop.load(std::memory_order_relaxed)) return false;
    if (r < closed_at.load(std::memory_order_relaxed)) {
      try {
        results[r] = read_run(starts[r], r + 1 < runs ? starts[r + 1] : end, r + 2 < runs ? starts[r + 2] : end);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!thrown) thrown = std::current_exception();
        stop = true;
      }
      if (results[r].read && results[r].closed) {
        std::size_t closed = closed_at.load(std::memory_order_relaxed);
        while (r < closed && !closed_at.compare_exchange_weak(closed, r, std::memory_order_relaxed)) {
        }
      }
    }
    {
      std::lock_guard lock(mutex);
      ready[r].store(true, std::memory_order_release);
    }
    readied.notify_all();
    return true;
  };
  // However this ends, the helpers begin no further run before they are joined.
  struct StopHelpers {
    std::atomic<bool>& stop;
    std::mutex& mutex;
    std::condition_variable& readied;
    ~StopHelpers() {
      {
        std::lock_guard lock(mutex);
        stop = true;
      }
      readied.notify_all();
    }
  };
  const auto helpers = platform::start_helpers(platform::threads_for(runs, threads) - 1, [&] {
    while (read_next()) {
    }
  });
  const StopHelpers stop_helpers{stop, mutex, readied};

  const std::uint8_t* at = starts.front();
  for (std::size_t r = 0;;) {
    while (r < runs && starts[r] < at) ++r;
    Result run;
    if (r < runs && starts[r] == at) {
      // The run from here: read by whoever began it, or by this thread.
      while (!ready[r].load(std::memory_order_acquire)) {
        if (read_next()) continue;
        std::unique_lock lock(mutex);
        readied.wait(lock, [&] { return stop.load() || ready[r].load(std::memory_order_acquire); });
        if (!ready[r].load(std::memory_order_acquire)) break;
      }
      {
        std::lock_guard lock(mutex);
        if (thrown) std::rethrow_exception(thrown);
      }
      if (ready[r].load(std::memory_order_acquire) && results[r].read) run = std::move(results[r++]);
    }
    if (!run.read) {
      std::size_t next = r;
      while (next < runs && starts[next] <= at) ++next;
      run = read_run(at, next < runs ? starts[next] : end, end);
      if (!run.read) return false;
    }
    // A run moves on, or closes the list.
    if (!run.closed && run.end <= at) return false;
    at = run.end;
    const bool closed = run.closed;
    use(std::move(run));
    if (closed) return true;
  }
}

/// The same, giving the runs in order: none when the list cannot be read so.
template <class ReadRun>
auto chain_runs(const std::vector<const std::uint8_t*>& starts, const std::uint8_t* end, std::size_t threads,
                const ReadRun& read_run) -> std::vector<decltype(read_run(end, end, end))> {
  std::vector<decltype(read_run(end, end, end))> chain;
  if (!chain_runs(starts, end, threads, read_run, [&](auto&& run) { chain.push_back(std::move(run)); })) return {};
  return chain;
}

}  // namespace velmora::model::detail
