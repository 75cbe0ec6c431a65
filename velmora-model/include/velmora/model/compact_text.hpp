#pragma once
// A text in 16 bytes: up to 15 bytes held inline, longer ones in one exact
// heap block. Member names and string values of JSON documents take this
// form: documents hold millions of them, so their size is a good part of a
// document's memory.

#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace velmora::model {

class CompactText {
 public:
  /// Every value of the last byte (an inline length, or the heap mark) is
  /// below this: a JSON value holds its other kinds above it.
  static constexpr unsigned char kLastByteBelow = 0x81;

  CompactText() noexcept { clear_inline(); }
  CompactText(std::string_view s) { assign(s); }
  CompactText(const std::string& s) { assign(s); }
  CompactText(const char* s) { assign(std::string_view(s)); }
  CompactText(const CompactText& o) { assign(o.view()); }
  CompactText(CompactText&& o) noexcept {
    std::memcpy(raw_, o.raw_, sizeof raw_);
    o.clear_inline();
  }
  CompactText& operator=(const CompactText& o) {
    if (this != &o) {
      release();
      assign(o.view());
    }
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
  static constexpr unsigned char kHeap = 0x80;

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
  void clear_inline() noexcept {
    std::memset(raw_, 0, sizeof raw_);
  }
  void assign(std::string_view s) {
    if (s.size() < 16) {
      clear_inline();
      std::memcpy(raw_, s.data(), s.size());
      raw_[15] = static_cast<char>(s.size());
      return;
    }
    char* p = new char[s.size()];
    std::memcpy(p, s.data(), s.size());
    std::memcpy(raw_, &p, sizeof p);
    const std::uint64_t n = static_cast<std::uint64_t>(s.size()) | (std::uint64_t{kHeap} << 56);
    std::memcpy(raw_ + 8, &n, sizeof n);
  }
  void release() noexcept {
    if (on_heap()) delete[] heap_ptr();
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
