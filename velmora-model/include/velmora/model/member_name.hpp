#pragma once
// The name of a JSON object member: 16 bytes, names of up to 15 bytes held
// inline, longer ones in one exact heap block. Documents hold millions of
// members, so the name's size is a good part of a document's memory.

#include <compare>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace velmora::model {

class MemberName {
 public:
  MemberName() noexcept { clear_inline(); }
  MemberName(std::string_view s) { assign(s); }
  MemberName(const std::string& s) { assign(s); }
  MemberName(const char* s) { assign(std::string_view(s)); }
  MemberName(const MemberName& o) { assign(o.view()); }
  MemberName(MemberName&& o) noexcept {
    std::memcpy(raw_, o.raw_, sizeof raw_);
    o.clear_inline();
  }
  MemberName& operator=(const MemberName& o) {
    if (this != &o) {
      release();
      assign(o.view());
    }
    return *this;
  }
  MemberName& operator=(MemberName&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(raw_, o.raw_, sizeof raw_);
      o.clear_inline();
    }
    return *this;
  }
  ~MemberName() { release(); }

  std::string_view view() const noexcept {
    if (on_heap()) return std::string_view(heap_ptr(), heap_size());
    return std::string_view(raw_, static_cast<std::size_t>(static_cast<unsigned char>(raw_[15])));
  }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept { return view().data(); }
  std::size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }

  friend bool operator==(const MemberName& a, const MemberName& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const MemberName& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const MemberName& a, const char* b) noexcept { return a.view() == b; }
  friend bool operator==(const MemberName& a, const std::string& b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const MemberName& a, const MemberName& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const MemberName& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend std::strong_ordering operator<=>(const MemberName& a, const std::string& b) noexcept {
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
struct fmt::formatter<velmora::model::MemberName> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const velmora::model::MemberName& name, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(name.view(), ctx);
  }
};
