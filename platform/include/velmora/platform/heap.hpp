#pragma once
// Tuning of the process heap for commands that read large documents.

#include <cstddef>
#include <new>
#include <vector>

namespace velmora::platform {

/// Lets the heap grow in large steps for the whole run; call once, early,
/// from the main thread.
void tune_heap();

/// Grows the heap by about `bytes` at once, so that building a large
/// document in memory does not grow it step by step. Only address space is
/// taken until it is used. Does nothing for small sizes, or where the C
/// library cannot do it.
///
/// The heap makes no request about transparent huge pages, neither for
/// them nor against them: the system's setting decides. It does not ask for
/// them because in a virtual machine whose host takes back the guest's free
/// memory, each new 2 MiB page is cleared at the cost of bringing it back,
/// and a large document then takes several times longer to build than with
/// ordinary pages.
void prepare_large_heap(std::size_t bytes);

/// Gives back to the system the whole pages inside [data, data + size) of a
/// read-only file mapping: they leave the process's memory and are read from
/// the file again if touched. Must not be used on any other memory.
void release_mapped_pages(const void* data, std::size_t size);

/// Takes the whole pages inside [data, data + size), memory of the process
/// not used yet, from the system now, several ranges at once on helper
/// threads: first writes to them then do not each stop for the system to
/// provide a page. What the memory holds is unchanged. Does nothing where
/// the system cannot do it.
void populate_pages(void* data, std::size_t size);

/// Resizes the empty `items` to `count` default-made items, their pages
/// taken from the system first (`populate_pages`), so that making many
/// items does not stop for a page fault each few.
template <class T>
void resize_taking_pages(std::vector<T>& items, std::size_t count) {
  items.reserve(count);
  populate_pages(items.data(), count * sizeof(T));
  items.resize(count);
}

/// Memory taken straight from the system and given straight back, for a
/// large buffer that lives for a short while: its pages leave the process
/// when it is released instead of staying in the heap. `map_pages` throws
/// std::bad_alloc when the system refuses.
void* map_pages(std::size_t bytes);
void unmap_pages(void* pages, std::size_t bytes) noexcept;

/// An allocator that takes every block with `map_pages`: for a few large
/// buffers, never for many small ones.
template <class T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(map_pages(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { unmap_pages(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PageAllocator<U>&) const {
    return true;
  }
};

}  // namespace velmora::platform
