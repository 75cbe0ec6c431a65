#pragma once
// Preparing the heap for a large document.

#include <cstddef>

namespace velmora::cli {

/// Sets the heap's growth step for the whole run; call once at start.
void tune_heap();

/// Grows the heap by about `bytes` at once and asks for huge pages on the
/// new part, so that building a large document in memory takes few page
/// faults. Does nothing for small sizes or when the system refuses.
void prepare_heap(std::size_t bytes);

/// Asks for huge pages on the whole pages inside [data, data + size).
void advise_huge_pages(void* data, std::size_t size);

}  // namespace velmora::cli
