#pragma once
// Sharing one large step of work (packing, reading or writing a large
// document) among the process's helper threads. Every step also runs where
// no helper can serve it: the calling thread then does all of it.

#include <cstddef>
#include <exception>

#include "velmora/platform/helper_pool.hpp"
#include "velmora/platform/run_policy.hpp"

namespace velmora::platform {

/// Calls `run(r)` for every r in [0, runs), on up to `most` threads.
/// `run` returns false, or throws, where run r failed; the runs after the
/// first failed one are then left out, as their results are not used. When
/// the first failed run threw, its exception is passed on once all are done.
template <class Run>
void for_each_run(std::size_t runs, const Run& run, std::size_t most = kMostThreads) {
  produce_in_order(
      runs, most, runs, [&](std::size_t r) { return static_cast<bool>(run(r)); },
      [](std::size_t, bool done) { return done; });
}

}  // namespace velmora::platform
