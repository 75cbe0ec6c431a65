#pragma once
// Tuning of the process heap for commands that read large documents.

namespace velmora::platform {

/// Prepares the heap for many small allocations: the heap grows in large
/// steps and asks the kernel for transparent huge pages in the space it
/// reserves, so that reading a large document costs few page faults. Only
/// address space is reserved; nothing is touched. Call once, early, from the
/// main thread. Does nothing where the C library or kernel cannot do it.
void prepare_large_heap();

}  // namespace velmora::platform
