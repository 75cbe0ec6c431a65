// The one decision of when a list is cut in runs and in how many, which the
// record reader and the canonical writer both take from their policy.

#include "velmora/platform/run_policy.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>

namespace velmora::platform {
namespace {

RunPolicy sized(std::size_t run_bytes, std::size_t runs_from) {
  RunPolicy policy = kRunPolicy;
  policy.run_bytes = run_bytes;
  policy.runs_from = runs_from;
  return policy;
}

TEST(RunPolicy, ListsAreCutInRunsFromTheirSizeOn) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  struct Case {
    RunPolicy policy;
    std::size_t bytes;
    std::size_t runs;
  };
  const Case cases[] = {
      {kRunPolicy, 0, 0},
      {kRunPolicy, 8 * kMiB - 1, 0},
      {kRunPolicy, 8 * kMiB, 2},
      {kRunPolicy, 12 * kMiB - 1, 2},
      {kRunPolicy, 12 * kMiB, 3},
      {kRunPolicy, 129 * kMiB, 32},
      {sized(4, 10), 9, 0},
      {sized(4, 10), 10, 2},
      {sized(4, 10), 12, 3},
      // Never fewer than two runs, however small runs_from is.
      {sized(100, 10), 199, 0},
      {sized(100, 10), 200, 2},
      // Runs of no bytes are runs of one byte.
      {sized(0, 1), 1, 0},
      {sized(0, 1), 2, 2},
      {sized(0, 1), 7, 7},
      // A policy that never cuts.
      {sized(kAll, kAll), kAll - 1, 0},
      {sized(kAll, kAll), kAll, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.policy.runs_for(c.bytes), c.runs)
        << c.bytes << " bytes, runs of " << c.policy.run_bytes << " from " << c.policy.runs_from;
  }
}

}  // namespace
}  // namespace velmora::platform
