// Taking pages of the process's memory ahead of their first use keeps what
// the memory holds, whatever the range's size and alignment; the heap grown
// for a large document keeps the room asked for, however large.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "velmora/platform/heap.hpp"

namespace velmora::platform {
namespace {

TEST(PopulatePages, KeepsWhatTheMemoryHolds) {
  std::vector<std::uint8_t> memory(std::size_t{20} << 20);
  for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  const std::vector<std::uint8_t> before = memory;
  // Whole ranges, ranges cut inside pages, a range smaller than a page, none.
  populate_pages(memory.data(), memory.size());
  populate_pages(memory.data() + 5, memory.size() - 4099);
  populate_pages(memory.data() + 10, 100);
  populate_pages(memory.data(), 0);
  populate_pages(nullptr, 0);
  EXPECT_TRUE(memory == before);
}

// The room is free memory at the top of the heap, which the C library gives
// back to the system once it is larger than its trim threshold: it must stay
// there after the call, also for sizes above the default threshold. Only
// address space is taken; the sanitizers bring their own heap.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(PrepareLargeHeap, KeepsTheRoomAskedFor) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (const std::size_t mib : {100, 700, 1200, 2500}) {
    prepare_large_heap(mib * kMiB);
    EXPECT_GE(::mallinfo2().keepcost, mib * kMiB) << mib << " MiB";
  }
}
#endif

}  // namespace
}  // namespace velmora::platform
