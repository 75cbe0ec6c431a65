#pragma once
// The heap blocks of the value model: long texts and the element arrays of
// arrays and objects. A document holds millions of them, most of a few dozen
// bytes, where the C library's allocator adds a header, rounds to 16 bytes
// and gives no less than 32. Blocks of up to `kPooledBlockLimit` bytes come
// instead from size classes of 8 bytes, carved from large chunks without a
// header: the caller gives the size back when it releases a block. Larger
// blocks come from operator new.
//
// Each thread keeps its own free list per class and its own chunk to carve
// from, so the common path takes no lock. A block may be released on any
// thread: it joins that thread's list. When a thread ends, its lists go to
// shared lists, from which other threads take when their chunks run out;
// the untouched rest of its chunk stays unused (the helper threads that do
// the large-document work live as long as the process). Chunks are never given back to the operating system;
// released blocks are handed out again.
//
// Under AddressSanitizer, or when built with VELMORA_PLAIN_BLOCKS defined,
// every block comes from operator new and goes back to operator delete, so
// that the sanitizer sees each one. The definition must be the same for the
// whole program.

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(VELMORA_PLAIN_BLOCKS)
#define VELMORA_DETAIL_PLAIN_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_DETAIL_PLAIN_BLOCKS 1
#endif
#endif

namespace velmora::model {

/// The largest block, in bytes, that the pool holds. Objects of up to six
/// members and arrays of up to ten values fit. (Reading and writing a
/// catalog of 100,000 entries peaked 4.5 MB higher with a limit of 128, and
/// no lower with 512 or 1024.)
inline constexpr std::size_t kPooledBlockLimit = 256;

/// Whether blocks of up to kPooledBlockLimit bytes come from the pool in
/// this build (not under AddressSanitizer nor with VELMORA_PLAIN_BLOCKS).
#ifdef VELMORA_DETAIL_PLAIN_BLOCKS
inline constexpr bool kBlockPoolEnabled = false;
#else
inline constexpr bool kBlockPoolEnabled = true;
#endif

namespace detail {

inline constexpr std::size_t kBlockGranularity = 8;
inline constexpr std::size_t kBlockClasses = kPooledBlockLimit / kBlockGranularity;

/// A released block, linked into its class's list.
struct FreeBlock {
  FreeBlock* next;
};

/// What a thread has taken from the pool and may hand out without a lock.
struct ThreadBlocks {
  enum State : unsigned char {
    kUnregistered,  // has not used the pool yet
    kRegistered,    // its lists go to the shared lists when the thread ends
    kEnded,         // ended: it uses the shared lists under their lock
  };
  FreeBlock* free[kBlockClasses];  // free[k] holds blocks of (k + 1) * 8 bytes
  char* carve;                     // the unused rest of its chunk
  char* carve_end;
  State state;
};

inline thread_local constinit ThreadBlocks thread_blocks{};

/// The class of a pooled block of `size` bytes (1 <= size <= kPooledBlockLimit).
constexpr std::size_t block_class(std::size_t size) noexcept { return (size - 1) / kBlockGranularity; }
constexpr std::size_t class_bytes(std::size_t k) noexcept { return (k + 1) * kBlockGranularity; }

void* allocate_block_slow(std::size_t k);
void release_block_slow(void* block, std::size_t k) noexcept;

}  // namespace detail

/// A block of `size` bytes, aligned to 8 bytes (blocks above
/// kPooledBlockLimit as operator new aligns them). Throws std::bad_alloc when
/// memory runs out.
inline void* allocate_block(std::size_t size) {
  if constexpr (!kBlockPoolEnabled) {
    return ::operator new(size);
  } else {
    // A size of 0 wraps around and goes to operator new too.
    if (size - 1 >= kPooledBlockLimit) return ::operator new(size);
    const std::size_t k = detail::block_class(size);
    detail::ThreadBlocks& t = detail::thread_blocks;
    if (detail::FreeBlock* block = t.free[k]) {
      t.free[k] = block->next;
      return block;
    }
    const std::size_t bytes = detail::class_bytes(k);
    if (static_cast<std::size_t>(t.carve_end - t.carve) >= bytes) {
      void* block = t.carve;
      t.carve += bytes;
      return block;
    }
    return detail::allocate_block_slow(k);
  }
}

/// Releases a block that allocate_block(size) returned, on any thread; the
/// same `size` must be given. Never fails.
inline void release_block(void* block, std::size_t size) noexcept {
  if constexpr (!kBlockPoolEnabled) {
    ::operator delete(block, size);
  } else {
    if (size - 1 >= kPooledBlockLimit) {
      ::operator delete(block, size);
      return;
    }
    const std::size_t k = detail::block_class(size);
    detail::ThreadBlocks& t = detail::thread_blocks;
    if (t.state != detail::ThreadBlocks::kRegistered) [[unlikely]] {
      detail::release_block_slow(block, k);
      return;
    }
    t.free[k] = ::new (block) detail::FreeBlock{t.free[k]};
  }
}

}  // namespace velmora::model
