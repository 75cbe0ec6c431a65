// Items produced on helper threads and handed on in order: every item once
// and in order, exceptions in item order once every helper left, a step
// inside a step run on its thread, a forked child and a pool whose threads
// were refused served by the calling thread alone.

#include "velmora/platform/helper_pool.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

// Starts threads as the pool does, but refuses every one after the first
// `allowed`, as a system out of threads does.
HelperPool::StartThread refusing_after(std::size_t allowed) {
  auto started = std::make_shared<std::size_t>(0);
  return [started, allowed](std::function<void()> body) {
    if ((*started)++ >= allowed)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
}

// The items handed on by a step of `count` items, each the square of its
// index, with `ahead` of them produced at most before their turn.
std::vector<std::size_t> handed_on(HelperPool& pool, std::size_t count, std::size_t ahead) {
  std::vector<std::size_t> items;
  produce_in_order(
      pool, count, 4, ahead, [](std::size_t i) { return i * i; },
      [&](std::size_t i, std::size_t item) {
        EXPECT_EQ(i, items.size());
        items.push_back(item);
        return true;
      });
  return items;
}

TEST(HelperPool, EveryItemOnceInOrder) {
  HelperPool pool(3);
  ASSERT_EQ(pool.helpers(), 3u);
  for (const std::size_t count : {0, 1, 2, 7, 1000}) {
    for (const std::size_t ahead : {1, 2, 1000}) {
      std::vector<std::size_t> expected;
      for (std::size_t i = 0; i < count; ++i) expected.push_back(i * i);
      EXPECT_EQ(handed_on(pool, count, ahead), expected) << count << " items, " << ahead << " ahead";
    }
  }
  // The process's pool serves the same.
  std::vector<std::size_t> items;
  produce_in_order(
      500, kMostThreads, 8, [](std::size_t i) { return i; },
      [&](std::size_t i, std::size_t item) {
        items.push_back(item);
        return i < 299;
      });
  ASSERT_EQ(items.size(), 300u);
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], i);
}

TEST(HelperPool, ExceptionsInItemOrderOnceEveryHelperLeft) {
  HelperPool pool(3);
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> producing{0};
    std::vector<std::size_t> handed;
    try {
      produce_in_order(
          pool, 200, 4, 200,
          [&](std::size_t i) {
            ++producing;
            struct Leave {
              std::atomic<int>& producing;
              ~Leave() { --producing; }
            } const leave{producing};
            if (i == 40) throw std::bad_alloc();
            if (i == 120) throw std::runtime_error("later");
            return i;
          },
          [&](std::size_t, std::size_t item) {
            handed.push_back(item);
            return true;
          });
      FAIL() << "no exception";
    } catch (const std::bad_alloc&) {
      EXPECT_EQ(producing.load(), 0);
    }
    ASSERT_EQ(handed.size(), 40u);
    for (std::size_t i = 0; i < handed.size(); ++i) EXPECT_EQ(handed[i], i);
  }
  // An exception of hand_on, too, leaves the step only with the helpers.
  std::atomic<int> producing{0};
  try {
    produce_in_order(
        pool, 200, 4, 200,
        [&](std::size_t i) {
          ++producing;
          --producing;
          return i;
        },
        [&](std::size_t i, std::size_t) {
          if (i == 10) throw std::runtime_error("hand on");
          return true;
        });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "hand on");
    EXPECT_EQ(producing.load(), 0);
  }
}

TEST(HelperPool, AStepOnAHelperRunsOnThatThread) {
  HelperPool pool(2);
  ASSERT_EQ(pool.helpers(), 2u);
  // Each of the three items waits until all three began: each has a thread
  // of its own, the calling one and the two helpers.
  std::mutex mutex;
  std::condition_variable all_began;
  int began = 0;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> outer(3);
  std::vector<std::vector<std::thread::id>> inner(3);
  produce_in_order(
      pool, 3, 3, 3,
      [&](std::size_t i) {
        {
          std::unique_lock lock(mutex);
          ++began;
          all_began.notify_all();
          all_began.wait(lock, [&] { return began == 3; });
        }
        outer[i] = std::this_thread::get_id();
        produce_in_order(
            pool, 50, 3, 50, [](std::size_t k) { return k; },
            [&](std::size_t, std::size_t) {
              inner[i].push_back(std::this_thread::get_id());
              return true;
            });
        return i;
      },
      [](std::size_t, std::size_t) { return true; });
  int on_helpers = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(inner[i].size(), 50u);
    if (outer[i] != caller) ++on_helpers;
    for (const std::thread::id id : inner[i]) EXPECT_EQ(id, outer[i]);
  }
  EXPECT_EQ(on_helpers, 2);
}

TEST(HelperPool, AForkedChildServesItsStepsAlone) {
  // The process's pool runs before the fork.
  std::size_t sum = 0;
  produce_in_order(
      100, kMostThreads, 100, [](std::size_t i) { return i; },
      [&](std::size_t, std::size_t item) {
        sum += item;
        return true;
      });
  ASSERT_EQ(sum, 4950u);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Every item on this thread, in order; a wait for the parent's helpers
    // would never end.
    const std::thread::id self = std::this_thread::get_id();
    bool sound = !HelperPool::process().can_help();
    std::size_t next = 0;
    produce_in_order(
        100, kMostThreads, 100,
        [&](std::size_t i) {
          sound = sound && std::this_thread::get_id() == self;
          return i;
        },
        [&](std::size_t i, std::size_t item) {
          sound = sound && i == next++ && item == i;
          return true;
        });
    ::_exit(sound && next == 100 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(HelperPool, RefusedThreadsLeaveTheWorkToTheCallingThread) {
  HelperPool some(3, refusing_after(1));
  EXPECT_EQ(some.helpers(), 1u);
  EXPECT_TRUE(some.can_help());
  std::vector<std::size_t> expected;
  for (std::size_t i = 0; i < 100; ++i) expected.push_back(i * i);
  EXPECT_EQ(handed_on(some, 100, 4), expected);

  HelperPool none(3, refusing_after(0));
  EXPECT_EQ(none.helpers(), 0u);
  EXPECT_FALSE(none.can_help());
  const std::thread::id caller = std::this_thread::get_id();
  std::size_t next = 0;
  produce_in_order(
      none, 100, 4, 4,
      [&](std::size_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        return i;
      },
      [&](std::size_t i, std::size_t item) {
        EXPECT_EQ(i, next++);
        EXPECT_EQ(item, i);
        return true;
      });
  EXPECT_EQ(next, 100u);
}

}  // namespace
}  // namespace velmora::platform
