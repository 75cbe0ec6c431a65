// Runs shared by helper threads: every run done once, the first failure in
// run order deciding the outcome, exceptions passed on from any thread.

#include "velmora/platform/helper_threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace velmora::platform {
namespace {

TEST(ForEachRun, EveryRunOnceWhenAllSucceed) {
  std::vector<std::atomic<int>> done(500);
  for_each_run(done.size(), [&](std::size_t r) {
    ++done[r];
    return true;
  });
  for (const auto& d : done) EXPECT_EQ(d.load(), 1);
}

TEST(ForEachRun, TheFirstFailedRunDecides) {
  // Run 300 fails by returning false; run 400 throws: the earlier failure
  // wins, and its run reports it to the caller by its own means.
  EXPECT_NO_THROW(for_each_run(500, [](std::size_t r) {
    if (r == 400) throw std::runtime_error("late");
    return r != 300;
  }));
  // The other way round, the exception of the earlier run is passed on.
  try {
    for_each_run(500, [](std::size_t r) {
      if (r == 300) throw std::runtime_error("early");
      return r != 400;
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "early");
  }
  // Runs before the first failed one are all done.
  std::vector<std::atomic<int>> done(500);
  for_each_run(done.size(), [&](std::size_t r) {
    ++done[r];
    return r != 250;
  });
  for (std::size_t r = 0; r <= 250; ++r) EXPECT_EQ(done[r].load(), 1) << r;
}

}  // namespace
}  // namespace velmora::platform
