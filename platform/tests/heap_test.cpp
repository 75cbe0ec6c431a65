// Taking pages of the process's memory ahead of their first use keeps what
// the memory holds, whatever the range's size and alignment.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

}  // namespace
}  // namespace velmora::platform
