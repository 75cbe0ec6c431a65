/*
 * Estimates the heap bytes that a parsed JSON value or a whole catalog keeps alive by walking the
 * tree and charging each allocation through block(). A string is charged its text's block. An
 * array or object is charged its element storage plus what each element holds, and a vector is
 * charged a capacity rounded up to a power of two. A record is summed field by field through its
 * member table, plus its unknown members and, for a trust manifest, the source object it keeps.
 * The catalog total adds the catalog object's own size.
 */
#include "velmora/model/held_bytes.hpp"

#include <bit>
#include <optional>
#include <vector>

#include "velmora/model/block_pool.hpp"
#include "velmora/model/member_table.hpp"

namespace velmora::model {
namespace {

// A heap block of `size` bytes: pooled blocks are rounded to their class,
// larger ones carry the allocator's header.
constexpr std::size_t kAllocatorHeader = 16;
// A zero-byte request is charged nothing. If the step were 16, a 20-byte request would be charged
// 32, and a request above kPooledBlockLimit is charged its size plus 16.
std::size_t block(std::size_t size) {
  if (size == 0) return 0;
  constexpr std::size_t step = detail::kBlockGranularity;
  if (size <= kPooledBlockLimit) return (size + step - 1) / step * step;
  return size + kAllocatorHeader;
}

// Declared ahead because the optional and vector overloads below recurse into objects.
std::size_t held(const JsonObject& object);
std::size_t held(const CompactText& text) { return block(text.block_bytes()); }
std::size_t held(const JsonValue& value) { return held_bytes(value); }
// Integers live inside their owner and hold no heap.
std::size_t held(std::uint64_t) { return 0; }
template <Record R>
std::size_t held(const R& record);
template <OptionalMember O>
std::size_t held(const O& value) {
  return value ? held(*value) : 0;
}
template <class T>
std::size_t held(const std::vector<T>& items) {
  // An empty vector is charged nothing. Otherwise capacity is taken as the next power of two: 5
  // items of 24 bytes count as 8 × 24 = 192 before rounding.
  std::size_t bytes = items.empty() ? 0 : block(std::bit_ceil(items.size()) * sizeof(T));
  for (const T& item : items) bytes += held(item);
  return bytes;
}
std::size_t held(const JsonObject& object) {
  // Unlike a vector, object storage is charged at its exact member count.
  std::size_t bytes = block(object.size() * sizeof(JsonMember));
  for (const JsonMember& member : object) bytes += held(member.name) + held_bytes(member.value);
  return bytes;
}

template <Record R>
std::size_t held(const R& record) {
  std::size_t bytes = 0;
  // for_each_member hands over each field's member pointer, so every listed field is charged
  // through its own overload.
  for_each_member<R>([&](const auto& m) { bytes += held(record.*(m.field)); });
  if constexpr (KeepsUnknownMembers<R>) bytes += held(record.unknown_members);
  // Outside the table: the object a manifest was read from, kept whole.
  if constexpr (std::is_same_v<R, TrustManifest>) bytes += held(record.source_json);
  return bytes;
}

}  // namespace

// Scalars and null are stored inline and cost nothing beyond their slot.
std::size_t held_bytes(const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::String:
      return held(value.as_text());
    case JsonValue::Kind::Array: {
      const JsonArray& array = value.as_array();
      std::size_t bytes = block(array.size() * sizeof(JsonValue));
      for (const JsonValue& item : array) bytes += held_bytes(item);
      return bytes;
    }
    case JsonValue::Kind::Object:
      return held(value.as_object());
    default:
      return 0;
  }
}

std::size_t held_bytes(const Velmora& catalog) { return sizeof(Velmora) + held(catalog); }

}  // namespace velmora::model
