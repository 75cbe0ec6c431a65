// The block pool of the value model: size classes of 8 bytes up to the
// pool's limit, released blocks handed out again, blocks that move between
// threads and outlive the thread that took or released them.

#include "velmora/model/block_pool.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "velmora/model/json_value.hpp"

namespace velmora::model {
namespace {

#define SKIP_UNLESS_POOLED() \
  if (!kBlockPoolEnabled) GTEST_SKIP() << "every block comes from operator new in this build"

std::vector<detail::FreeBlock*> free_lists() {
  const detail::ThreadBlocks& t = detail::thread_blocks;
  return {std::begin(t.free), std::end(t.free)};
}

TEST(BlockPool, HandsAReleasedBlockOutAgainForItsClassOnly) {
  SKIP_UNLESS_POOLED();
  void* p = allocate_block(24);
  release_block(p, 24);
  void* q = allocate_block(32);  // another class
  EXPECT_NE(q, p);
  release_block(q, 32);
  EXPECT_EQ(allocate_block(17), p);  // 17..24 bytes: one class
  release_block(p, 17);

  // The element arrays of vectors and the blocks of long texts.
  const void* elements;
  {
    JsonArray array;
    array.reserve(3);
    elements = array.data();
  }
  void* block = allocate_block(3 * sizeof(JsonValue));
  EXPECT_EQ(block, elements);
  release_block(block, 3 * sizeof(JsonValue));
  const char* text_bytes;
  {
    const CompactText text(std::string(30, 't'));  // 4 bytes of count, 30 of text
    text_bytes = text.data();
  }
  block = allocate_block(34);
  EXPECT_EQ(static_cast<const char*>(block) + 4, text_bytes);
  release_block(block, 34);
}

TEST(BlockPool, PoolsBlocksUpToItsLimitAndNoLarger) {
  SKIP_UNLESS_POOLED();
  void* largest = allocate_block(kPooledBlockLimit);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(largest) % 8, 0u);
  std::vector<detail::FreeBlock*> before = free_lists();
  release_block(largest, kPooledBlockLimit);
  before.back() = static_cast<detail::FreeBlock*>(largest);
  EXPECT_EQ(free_lists(), before);

  void* larger = allocate_block(kPooledBlockLimit + 1);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(larger) % alignof(std::max_align_t), 0u);
  before = free_lists();
  release_block(larger, kPooledBlockLimit + 1);
  EXPECT_EQ(free_lists(), before);
}

// Holds a block until the thread's end, past the pool's own end of the thread.
struct HeldToTheEnd {
  void* block = nullptr;
  ~HeldToTheEnd() {
    if (block) release_block(block, 48);
  }
};

TEST(BlockPool, AThreadsBlocksGoToOtherThreadsWhenItEnds) {
  SKIP_UNLESS_POOLED();
  void* from_main = allocate_block(64);
  void* released_in_thread = nullptr;
  void* released_after_end = nullptr;
  std::thread([&] {
    // Made before the thread first uses the pool, so destroyed after the
    // pool has taken the thread's lists.
    static thread_local HeldToTheEnd held;
    release_block(from_main, 64);  // the thread's first use of the pool
    released_in_thread = allocate_block(56);
    release_block(released_in_thread, 56);
    held.block = released_after_end = allocate_block(48);
  }).join();
  std::thread([&] {
    EXPECT_EQ(allocate_block(64), from_main);
    EXPECT_EQ(allocate_block(56), released_in_thread);
    EXPECT_EQ(allocate_block(48), released_after_end);
    release_block(from_main, 64);
    release_block(released_in_thread, 56);
    release_block(released_after_end, 48);
  }).join();
}

// The resident memory of the process, in bytes.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Threads that come and go, whose blocks the main thread releases (and
// keeps), each take a chunk: the chunks' untouched rests cost address space,
// not memory.
TEST(BlockPool, ShortLivedThreadsCostOnlyTheMemoryTheyUse) {
  SKIP_UNLESS_POOLED();
  const std::size_t before = resident_bytes();
  for (int i = 0; i < 200; ++i) {
    std::vector<void*> blocks;
    std::thread([&] {
      for (int k = 0; k < 2000; ++k) blocks.push_back(allocate_block(16));
    }).join();
    for (void* block : blocks) release_block(block, 16);
  }
  // The blocks are 6 MiB; a chunk per thread would be 200 MiB.
  EXPECT_LT(resident_bytes() - std::min(before, resident_bytes()), std::size_t{48} << 20);
}

// Texts and arrays made on one thread, read and destroyed on another, while
// all threads take and release blocks at once.
TEST(BlockPool, ServesSeveralThreadsThatReleaseEachOthersBlocks) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  constexpr int kItems = 400;
  auto text_of = [](int thread, int round, int item) {
    // 1 to 300 bytes: inline texts, every pooled class and larger blocks.
    const std::size_t length = static_cast<std::size_t>(1 + (thread * 131 + round * 17 + item * 7) % 300);
    return std::string(length, static_cast<char>('a' + (thread + round + item) % 26));
  };
  std::vector<std::vector<JsonValue>> made(kThreads);
  std::barrier sync(kThreads);
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int self = 0; self < kThreads; ++self) {
    threads.emplace_back([&, self] {
      for (int round = 0; round < kRounds; ++round) {
        std::vector<JsonValue>& mine = made[static_cast<std::size_t>(self)];
        for (int item = 0; item < kItems; ++item) {
          JsonArray array;
          for (int k = 0; k <= item % 12; ++k) array.push_back(JsonValue(text_of(self, round, item + k)));
          JsonObject object;
          object.insert_or_assign(text_of(self, round, item), JsonValue(std::move(array)));
          mine.emplace_back(std::move(object));
        }
        sync.arrive_and_wait();
        // The neighbour's values: checked, then destroyed here.
        const int from = (self + 1) % kThreads;
        std::vector<JsonValue> theirs = std::move(made[static_cast<std::size_t>(from)]);
        sync.arrive_and_wait();
        for (int item = 0; item < kItems; ++item) {
          const JsonObject& object = theirs[static_cast<std::size_t>(item)].as_object();
          const JsonValue* array = object.find(text_of(from, round, item));
          if (array == nullptr || array->as_array().size() != static_cast<std::size_t>(item % 12 + 1)) {
            ++mismatches[static_cast<std::size_t>(self)];
            continue;
          }
          for (int k = 0; k <= item % 12; ++k) {
            if (array->as_array()[static_cast<std::size_t>(k)].as_string() != text_of(from, round, item + k)) {
              ++mismatches[static_cast<std::size_t>(self)];
            }
          }
        }
        sync.arrive_and_wait();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));

  // The ended threads' blocks serve this thread.
  std::vector<CompactText> texts;
  for (int i = 0; i < 20000; ++i) texts.emplace_back(text_of(0, 0, i));
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(texts[static_cast<std::size_t>(i)], text_of(0, 0, i));
}

}  // namespace
}  // namespace velmora::model
