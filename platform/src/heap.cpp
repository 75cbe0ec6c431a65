#include "velmora/platform/heap.hpp"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velmora::platform {

void prepare_large_heap() {
#if defined(__GLIBC__)
  constexpr std::size_t kReserve = std::size_t{768} << 20;
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_TOP_PAD, static_cast<int>(kReserve));
  // One allocation makes the heap grow by the reservation now, so that the
  // whole reserved range can be marked for huge pages before it is used.
  auto* start = static_cast<char*>(sbrk(0));
  void* volatile block = std::malloc(kHugePage);
  if (block) static_cast<char*>(block)[0] = 0;
  auto* end = static_cast<char*>(sbrk(0));
  const auto first = (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1);
  const auto last = reinterpret_cast<std::uintptr_t>(end);
  if (start != reinterpret_cast<char*>(-1) && last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  std::free(block);
  mallopt(M_TOP_PAD, 64 << 20);
#endif
}

}  // namespace velmora::platform
