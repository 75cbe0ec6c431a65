#include "velmora/platform/heap.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "velmora/platform/helper_threads.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velmora::platform {

#if defined(__GLIBC__)

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
// Below this a document is built in memory fast enough as it is.
constexpr std::size_t kLargeHeap = 64 * kMiB;
// The size of the blocks that grow the heap: below glibc's largest mapping
// threshold, so that they come from the heap itself.
constexpr std::size_t kBlock = 32 * kMiB - 4096;

// Whether tune_heap has run.
bool heap_tuned = false;
// The trim threshold set so far: it is only ever raised.
std::size_t trim_threshold = 0;

}  // namespace

void tune_heap() {
  heap_tuned = true;
  ::mallopt(M_TOP_PAD, static_cast<int>(64 * kMiB));
}

void release_mapped_pages(const void* data, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t end = (begin + size) & ~(page - 1);
  begin = (begin + page - 1) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// Under AddressSanitizer the blocks come from operator new, so that the
// sanitizer sees each one (and its shadow of mapped memory does not grow
// with every new mapping).
#if defined(__SANITIZE_ADDRESS__)
void* map_pages(std::size_t bytes) { return ::operator new(bytes); }

void unmap_pages(void* pages, std::size_t) noexcept { ::operator delete(pages); }
#else
void* map_pages(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  return pages;
}

void unmap_pages(void* pages, std::size_t bytes) noexcept {
  if (bytes == 0) bytes = 1;
  ::munmap(pages, bytes);
}
#endif

void populate_pages(void* data, std::size_t size) {
#if defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t end = (begin + size) & ~(page - 1);
  begin = (begin + page - 1) & ~(page - 1);
  if (end <= begin) return;
  // Ranges of some megabytes, each one call.
  constexpr std::uintptr_t kRange = 4 * kMiB;
  const std::size_t ranges = static_cast<std::size_t>((end - begin + kRange - 1) / kRange);
  for_each_run(ranges, [&](std::size_t r) {
    const std::uintptr_t from = begin + r * kRange;
    const std::uintptr_t to = std::min(end, from + kRange);
    // A system without the request refuses it: the pages then come on first use.
    return ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0;
  });
#else
  (void)data;
  (void)size;
#endif
}

void prepare_large_heap(std::size_t bytes) {
  if (bytes < kLargeHeap) return;
  if (!heap_tuned) tune_heap();
  // Take blocks from the heap and give them back at once: they join into
  // one free region at the top, which stays for the document as long as it
  // is below the trim threshold (set as an int: above what an int holds,
  // trimming is turned off).
  const std::size_t threshold = std::max(1024 * kMiB, 2 * bytes);
  if (threshold > trim_threshold) {
    trim_threshold = threshold;
    ::mallopt(M_TRIM_THRESHOLD, threshold > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(threshold));
  }
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kBlock + 4096));
  std::vector<void*> blocks;
  blocks.reserve(bytes / kBlock + 1);
  for (std::size_t taken = 0; taken < bytes; taken += kBlock) {
    void* block = std::malloc(kBlock);
    if (block == nullptr) break;
    blocks.push_back(block);
  }
  for (void* block : blocks) std::free(block);
}

#else

void tune_heap() {}
void prepare_large_heap(std::size_t) {}
void populate_pages(void*, std::size_t) {}
void release_mapped_pages(const void*, std::size_t) {}

void* map_pages(std::size_t bytes) { return ::operator new(bytes); }

void unmap_pages(void* pages, std::size_t) noexcept { ::operator delete(pages); }

#endif

}  // namespace velmora::platform
