#pragma once
// Byte lists read three ways, for comparing them: through the fast path
// with the block kernel in force, and through the general element-by-element
// steps alone, over a source whose windows are too small for any fast step.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_list_block.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/detail/record_reader.hpp"

namespace velmora::model::test {

/// The document in windows of eight bytes, positions as in one slice.
class SmallWindowSource : public detail::SliceSource {
 public:
  static constexpr std::size_t kWindow = 8;
  static constexpr bool kRandomAccess = false;
  explicit SmallWindowSource(std::string_view bytes)
      : SliceSource(bytes), window_end_(begin() + std::min(bytes.size(), kWindow)) {}
  const std::uint8_t* end() const { return window_end_; }
  bool refill(const std::uint8_t*& p, const std::uint8_t*& e) {
    if (window_end_ == SliceSource::end()) return false;
    p = window_end_;
    window_end_ += std::min(kWindow, static_cast<std::size_t>(SliceSource::end() - window_end_));
    e = window_end_;
    return true;
  }

 private:
  const std::uint8_t* window_end_;
};

/// The bytes read, or the error with its position, as one text.
inline std::string byte_list_outcome(const std::expected<std::vector<std::uint8_t>, JsonError>& r) {
  if (!r) return "error: " + r.error().text();
  std::string out;
  for (const std::uint8_t b : *r) out += std::to_string(b) + ",";
  return out;
}

/// `text` read as a byte list by the fast path with `kernel`.
inline std::string read_byte_list_fast(std::string_view text, detail::ByteBlockKernel kernel) {
  detail::force_byte_block_kernel(kernel);
  const std::string read = byte_list_outcome(parse_blob_byte_list(text));
  detail::force_byte_block_kernel(std::nullopt);
  return read;
}

/// `text` read as a byte list by the general steps alone.
inline std::string read_byte_list_general(std::string_view text) {
  SmallWindowSource source(text);
  return byte_list_outcome(detail::read_document<true>(source, [](auto& reader) { return reader.read_byte_list(); }));
}

}  // namespace velmora::model::test
