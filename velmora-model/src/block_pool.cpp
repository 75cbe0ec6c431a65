#include "velmora/model/block_pool.hpp"

#include <sys/mman.h>

#include <atomic>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

namespace velmora::model::detail {

namespace {

// A thread carves its blocks from chunks of this size, which are cut from
// regions of address space mapped for the pool alone. Keeping the pool out
// of the C library's heap lets that heap join what a document frees into
// large free regions again: chunks among its blocks would split them.
// Regions are never unmapped; their pages are taken only when first used.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kRegionBytes = std::size_t{32} << 20;

// When a thread ends, its free lists go to these shared lists; the unused
// rest of its chunk is left as it is (its pages were never touched, so it
// costs address space only). The pool's helper threads live as long as the
// process: the threads that end are few. A thread whose chunk runs out takes
// from the lists every class of which it has no block left, before it takes
// a new chunk. A thread that has ended (its remaining thread-local objects
// being destroyed, or static objects after the main thread's end) takes and
// releases blocks here, under the lock.
struct SharedBlocks {
  std::mutex mutex;
  FreeBlock* free[kBlockClasses] = {};
  // Whether any list above holds a block; read without the lock as a hint.
  std::atomic<bool> any{false};
  // The part of the last region not cut into chunks yet.
  char* region = nullptr;
  char* region_end = nullptr;
};

// Constant-initialized and never destroyed in effect, so that it serves
// during the destruction of static objects too.
constinit SharedBlocks shared;
static_assert(std::is_trivially_destructible_v<std::mutex>);

void push(FreeBlock** lists, void* block, std::size_t k) noexcept { lists[k] = ::new (block) FreeBlock{lists[k]}; }

// Cuts [begin, end), a multiple of 8 bytes, into free blocks.
void scatter(FreeBlock** lists, char* begin, char* end) noexcept {
  while (static_cast<std::size_t>(end - begin) >= kPooledBlockLimit) {
    push(lists, begin, kBlockClasses - 1);
    begin += kPooledBlockLimit;
  }
  if (end != begin) push(lists, begin, block_class(static_cast<std::size_t>(end - begin)));
}

// Links the list `from` in front of the list `*to`.
void splice(FreeBlock* from, FreeBlock** to) noexcept {
  if (from == nullptr) return;
  FreeBlock* last = from;
  while (last->next != nullptr) last = last->next;
  last->next = *to;
  *to = from;
}

bool any_block(FreeBlock* const* lists) noexcept {
  for (std::size_t k = 0; k < kBlockClasses; ++k) {
    if (lists[k] != nullptr) return true;
  }
  return false;
}

void hand_over(ThreadBlocks& t) noexcept {
  std::lock_guard lock(shared.mutex);
  t.carve = t.carve_end = nullptr;
  for (std::size_t k = 0; k < kBlockClasses; ++k) {
    splice(t.free[k], &shared.free[k]);
    t.free[k] = nullptr;
  }
  t.state = ThreadBlocks::kEnded;
  shared.any.store(any_block(shared.free), std::memory_order_relaxed);
}

// Hands the thread's blocks over when the thread ends. Its destructor runs
// with the thread's other thread-local objects: those destroyed after it
// release their blocks into the shared lists.
struct ThreadEnd {
  ~ThreadEnd() { hand_over(thread_blocks); }
};

void register_thread(ThreadBlocks& t) noexcept {
  static thread_local ThreadEnd end;
  (void)end;
  t.state = ThreadBlocks::kRegistered;
}

// Takes the shared blocks of every class of which the thread has none.
void take_shared(ThreadBlocks& t) noexcept {
  std::lock_guard lock(shared.mutex);
  for (std::size_t k = 0; k < kBlockClasses; ++k) {
    if (t.free[k] == nullptr) {
      t.free[k] = shared.free[k];
      shared.free[k] = nullptr;
    }
  }
  shared.any.store(any_block(shared.free), std::memory_order_relaxed);
}

// A new chunk to carve from, [first, second).
std::pair<char*, char*> new_chunk() {
  std::lock_guard lock(shared.mutex);
  if (static_cast<std::size_t>(shared.region_end - shared.region) < kChunkBytes) {
    void* region = ::mmap(nullptr, kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) throw std::bad_alloc();
    shared.region = static_cast<char*>(region);
    shared.region_end = shared.region + kRegionBytes;
  }
  char* chunk = shared.region;
  shared.region += kChunkBytes;
  return {chunk, chunk + kChunkBytes};
}

void* pop(FreeBlock** lists, std::size_t k) noexcept {
  FreeBlock* block = lists[k];
  if (block != nullptr) lists[k] = block->next;
  return block;
}

}  // namespace

void* allocate_block_slow(std::size_t k) {
  ThreadBlocks& t = thread_blocks;
  const std::size_t bytes = class_bytes(k);
  if (t.state == ThreadBlocks::kEnded) {
    {
      std::lock_guard lock(shared.mutex);
      if (void* block = pop(shared.free, k)) return block;
    }
    // Released into the lists later like any other block of its class.
    return ::operator new(bytes);
  }
  if (t.state == ThreadBlocks::kUnregistered) register_thread(t);
  if (shared.any.load(std::memory_order_relaxed)) {
    take_shared(t);
    if (void* block = pop(t.free, k)) return block;
  }
  const auto [chunk, chunk_end] = new_chunk();
  if (t.carve != nullptr) scatter(t.free, t.carve, t.carve_end);
  t.carve = chunk + bytes;
  t.carve_end = chunk_end;
  return chunk;
}

void release_block_slow(void* block, std::size_t k) noexcept {
  ThreadBlocks& t = thread_blocks;
  if (t.state == ThreadBlocks::kEnded) {
    std::lock_guard lock(shared.mutex);
    push(shared.free, block, k);
    shared.any.store(true, std::memory_order_relaxed);
    return;
  }
  register_thread(t);
  push(t.free, block, k);
}

}  // namespace velmora::model::detail
