#pragma once
// Tuning of the process heap for commands that read large documents.

#include <cstddef>

namespace velmora::platform {

/// Lets the heap grow in large steps for the whole run; call once, early,
/// from the main thread.
void tune_heap();

/// Grows the heap by about `bytes` at once and asks the kernel for
/// transparent huge pages on it, so that building a large document in memory
/// takes few page faults. Only address space is taken until it is used. Does
/// nothing for small sizes, or where the C library or kernel cannot do it.
void prepare_large_heap(std::size_t bytes);

/// Asks for huge pages on the whole pages inside [data, data + size).
void advise_huge_pages(void* data, std::size_t size);

/// Gives back to the system the whole pages inside [data, data + size) of a
/// read-only file mapping: they leave the process's memory and are read from
/// the file again if touched. Must not be used on any other memory.
void release_mapped_pages(const void* data, std::size_t size);

}  // namespace velmora::platform
