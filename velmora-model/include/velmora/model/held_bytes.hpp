#pragma once
// The memory that a parsed catalog holds, as a figure that follows from its
// content alone: the same for the same document however it was read, on
// one thread or several, whatever the allocator did. A caller that bounds
// what it holds counts this rather than what an allocator reports.

#include <cstddef>

#include "velmora/model/catalog.hpp"

namespace velmora::model {

/// The bytes that `value` holds outside its own 16: its long texts, and the
/// element blocks of its arrays and objects with all they hold.
std::size_t held_bytes(const JsonValue& value);

/// The bytes that `catalog` holds: the record itself and, through the member
/// tables, every text, list, record and JSON value in it (the whole objects
/// that trust manifests keep included). A list counts room for its length
/// rounded up to a power of two, as a list grown one element at a time may
/// hold; a text shared by several members counts once for each.
std::size_t held_bytes(const Velmora& catalog);

}  // namespace velmora::model
