#pragma once
// A text in 16 bytes: up to 15 bytes held inline, longer ones in a heap
// block. Member names and string values of JSON documents, and the texts of
// the catalog records, take this form: documents hold millions of them, so
// their size is a good part of a document's memory.
//
// A text never changes, so copies of a long text share its block: the block
// holds a 4-byte count of the texts that hold it, then the bytes. Copying
// adds one (no allocation, no byte copy), destroying or assigning over
// takes one away, and the last one frees the block. The count is atomic:
// copies of one text may be made and destroyed on several threads at once.
// A count that would overflow makes the copy a block of its own.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "velmora/model/block_pool.hpp"

namespace velmora::model {

namespace detail {
struct CompactTextAccess;
}

class CompactText {
 public:
  /// Every value of the last byte (an inline length, or the heap mark) is
  /// below this: a JSON value holds its other kinds above it.
  static constexpr unsigned char kLastByteBelow = 0x81;

  CompactText() noexcept { clear_inline(); }
  CompactText(std::string_view s) { assign(s); }
  CompactText(const std::string& s) { assign(s); }
  CompactText(const char* s) { assign(std::string_view(s)); }
  CompactText(const CompactText& o) { share(o); }
  CompactText(CompactText&& o) noexcept {
    std::memcpy(raw_, o.raw_, sizeof raw_);
    o.clear_inline();
  }
  CompactText& operator=(const CompactText& o) {
    // Copied first: should the copy fail, this text stays as it was.
    if (this != &o) *this = CompactText(o);
    return *this;
  }
  CompactText& operator=(CompactText&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(raw_, o.raw_, sizeof raw_);
      o.clear_inline();
    }
    return *this;
  }
  ~CompactText() { release(); }

  std::string_view view() const noexcept {
    if (on_heap()) return std::string_view(heap_ptr(), heap_size());
    return std::string_view(raw_, static_cast<std::size_t>(static_cast<unsigned char>(raw_[15])));
  }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  /// The bytes of the heap block that holds the text (shared with its
  /// copies); 0 when the text is held inline.
  std::size_t block_bytes() const noexcept { return on_heap() ? kHeader + heap_size() : 0; }

  friend bool operator==(const CompactText& a, const CompactText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const CompactText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const CompactText& a, const char* b) noexcept { return a.view() == b; }
  friend bool operator==(const CompactText& a, const std::string& b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const CompactText& a, const CompactText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const CompactText& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend std::strong_ordering operator<=>(const CompactText& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }

 private:
  friend struct detail::CompactTextAccess;
  using Owners = std::atomic<std::uint32_t>;
  static_assert(sizeof(Owners) == 4 && Owners::is_always_lock_free);

  static constexpr unsigned char kHeap = 0x80;
  // The block: the count of owners, then the bytes.
  static constexpr std::size_t kHeader = sizeof(Owners);
  static constexpr std::uint32_t kMostOwners = std::numeric_limits<std::uint32_t>::max();

  bool on_heap() const noexcept { return static_cast<unsigned char>(raw_[15]) == kHeap; }
  const char* heap_ptr() const noexcept {
    const char* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  std::size_t heap_size() const noexcept {
    std::uint64_t n;
    std::memcpy(&n, raw_ + 8, sizeof n);
    return static_cast<std::size_t>(n & 0x00FFFFFFFFFFFFFFull);
  }
  char* block() const noexcept { return const_cast<char*>(heap_ptr()) - kHeader; }
  Owners& owners() const noexcept { return *std::launder(reinterpret_cast<Owners*>(block())); }
  void clear_inline() noexcept { std::memset(raw_, 0, sizeof raw_); }
  void assign(std::string_view s) {
    if (s.size() < 16) {
      clear_inline();
      std::memcpy(raw_, s.data(), s.size());
      raw_[15] = static_cast<char>(s.size());
      return;
    }
    char* block = static_cast<char*>(allocate_block(kHeader + s.size()));
    ::new (static_cast<void*>(block)) Owners(1);
    char* p = block + kHeader;
    std::memcpy(p, s.data(), s.size());
    std::memcpy(raw_, &p, sizeof p);
    const std::uint64_t n = static_cast<std::uint64_t>(s.size()) | (std::uint64_t{kHeap} << 56);
    std::memcpy(raw_ + 8, &n, sizeof n);
  }
  // Becomes a copy of `o`, holding its block when it has one.
  void share(const CompactText& o) {
    std::memcpy(raw_, o.raw_, sizeof raw_);
    if (!o.on_heap()) return;
    Owners& owners = o.owners();
    std::uint32_t n = owners.load(std::memory_order_relaxed);
    do {
      if (n == kMostOwners) {
        assign(o.view());
        return;
      }
    } while (!owners.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
  }
  void release() noexcept {
    if (!on_heap()) return;
    // A count of 1 is this text's alone: no other text can raise it.
    Owners& owners = this->owners();
    if (owners.load(std::memory_order_acquire) == 1 || owners.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      release_block(block(), kHeader + heap_size());
    }
  }

  alignas(8) char raw_[16];
};

}  // namespace velmora::model

template <>
struct fmt::formatter<velmora::model::CompactText> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const velmora::model::CompactText& name, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(name.view(), ctx);
  }
};
