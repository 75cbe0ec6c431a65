#pragma once
// Threads that share one large step of work (packing, reading or writing a
// large document). Every step also runs where no thread can be started: the
// calling thread then does all of it.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora::platform {

/// The most threads at work on one step, the calling one among them.
inline constexpr std::size_t kMostThreads = 4;

/// Threads for `tasks` tasks: at most one per task, per processor and
/// `most`, and at least one.
inline std::size_t threads_for(std::size_t tasks, std::size_t most = kMostThreads) {
  return std::max(std::size_t{1}, std::min({tasks, most, std::size_t{std::thread::hardware_concurrency()}}));
}

/// Starts `count` threads that each call `work`; fewer where the system
/// refuses more, for want of threads or of memory. They are joined when the
/// returned list is destroyed. Once one thread is started this never throws,
/// so the started ones always reach their caller's way of stopping them.
template <class Work>
std::vector<std::jthread> start_helpers(std::size_t count, const Work& work) {
  std::vector<std::jthread> helpers;
  helpers.reserve(count);
  for (std::size_t t = 0; t < count; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  return helpers;
}

/// Calls `other` on another thread while this one calls `here`; both are
/// done on return, and an exception of either is passed on.
template <class Other, class Here>
void beside(Other other, Here here) {
  std::exception_ptr thrown;
  {
    auto helper = start_helpers(1, [&] {
      try {
        other();
      } catch (...) {
        thrown = std::current_exception();
      }
    });
    if (helper.empty()) other();
    here();
  }
  if (thrown) std::rethrow_exception(thrown);
}

/// Calls `run(r)` for every r in [0, runs), on up to `most` threads.
/// `run` returns false, or throws, where run r failed; the runs after the
/// first failed one are then left out, as their results are not used. When
/// the first failed run threw, its exception is passed on once all are done.
template <class Run>
void for_each_run(std::size_t runs, const Run& run, std::size_t most = kMostThreads) {
  std::atomic<std::size_t> next_run{0};
  std::atomic<std::size_t> first_failed{runs};
  std::vector<std::exception_ptr> thrown(runs);
  auto work = [&] {
    for (std::size_t r; (r = next_run.fetch_add(1, std::memory_order_relaxed)) < runs;) {
      if (r > first_failed.load(std::memory_order_relaxed)) continue;
      try {
        if (run(r)) continue;
      } catch (...) {
        thrown[r] = std::current_exception();
      }
      std::size_t failed = first_failed.load(std::memory_order_relaxed);
      while (r < failed && !first_failed.compare_exchange_weak(failed, r, std::memory_order_relaxed)) {
      }
    }
  };
  {
    const auto helpers = start_helpers(threads_for(runs, most) - 1, work);
    work();
  }
  if (const std::size_t failed = first_failed.load(); failed < runs && thrown[failed]) {
    std::rethrow_exception(thrown[failed]);
  }
}

}  // namespace velmora::platform
