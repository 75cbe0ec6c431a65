#pragma once
// The policies of the tests and fuzz programs that compare work done in runs
// with the plain path: the program's policy, but with runs of a few bytes or
// a few hundred, so that small documents are cut in many runs.

#include <cstddef>

#include "velmora/platform/run_policy.hpp"

namespace velmora::model::test {

/// The program's policy, but lists of at least `runs_from` bytes are cut in
/// runs of about half as many, and `threads` threads are at work on them.
constexpr platform::RunPolicy small_runs(std::size_t runs_from, std::size_t threads = platform::kRunPolicy.threads) {
  platform::RunPolicy runs = platform::kRunPolicy;
  runs.runs_from = runs_from;
  runs.run_bytes = runs_from / 2;
  runs.threads = threads;
  return runs;
}

}  // namespace velmora::model::test
