#pragma once
// A growable array in 16 bytes: the element pointer, a 32-bit size and a
// 24-bit capacity; the last byte is the owner's, never read or written here
// (a JSON value keeps its kind there). JSON documents hold millions of small
// arrays and objects, each in a slot of a parent; a 24-byte std::vector would
// make every JSON value larger. Capacities from 2^23 up are multiples of 256;
// at most max_size() elements (std::length_error beyond). Element arrays of
// up to a few hundred bytes come from the block pool.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

#include "velmora/model/block_pool.hpp"

namespace velmora::model {

template <class T>
class CompactVector {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;

  CompactVector() noexcept {}  // the owner's byte is left to the owner
  CompactVector(std::initializer_list<T> items) : CompactVector(items.begin(), items.end()) {}
  CompactVector(size_type n, const T& value) {
    // A constructor that throws runs no destructor: what was made is
    // released here.
    try {
      reserve(n);
      for (size_type i = 0; i < n; ++i) push_back(value);
    } catch (...) {
      release();
      throw;
    }
  }
  template <std::input_iterator It>
  CompactVector(It first, It last) {
    try {
      if constexpr (std::sized_sentinel_for<It, It>) {
        reserve(static_cast<size_type>(last - first));
      } else if constexpr (std::forward_iterator<It>) {
        reserve(static_cast<size_type>(std::distance(first, last)));
      }
      for (; first != last; ++first) emplace_back(*first);
    } catch (...) {
      release();
      throw;
    }
  }
  CompactVector(const CompactVector& o) : CompactVector(o.begin(), o.end()) {}
  CompactVector(CompactVector&& o) noexcept : data_(o.data_), size_(o.size_) {
    std::copy_n(o.capacity_, 3, capacity_);
    o.data_ = nullptr;
    o.size_ = 0;
    o.set_capacity(0);
  }
  CompactVector& operator=(const CompactVector& o) {
    if (this != &o) {
      CompactVector copy(o);
      swap(copy);
    }
    return *this;
  }
  CompactVector& operator=(CompactVector&& o) noexcept {
    if (this != &o) {
      CompactVector taken(std::move(o));
      swap(taken);
    }
    return *this;
  }
  ~CompactVector() { release(); }

  void swap(CompactVector& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);  // the arrays of bytes, not the owner's byte
  }

  size_type size() const noexcept { return size_; }
  size_type capacity() const noexcept {
    const std::uint32_t c = capacity_[0] | (std::uint32_t{capacity_[1]} << 8) | (std::uint32_t{capacity_[2]} << 16);
    return (c & kScaled) ? size_type{c & ~kScaled} << 8 : c;
  }
  bool empty() const noexcept { return size_ == 0; }
  static constexpr size_type max_size() noexcept { return size_type{kScaled - 1} << 8; }

  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return data_ + size_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return data_ + size_; }

  T& operator[](size_type i) noexcept { return data_[i]; }
  const T& operator[](size_type i) const noexcept { return data_[i]; }
  T& at(size_type i) {
    if (i >= size_) throw std::out_of_range("CompactVector::at");
    return data_[i];
  }
  const T& at(size_type i) const {
    if (i >= size_) throw std::out_of_range("CompactVector::at");
    return data_[i];
  }
  T& back() noexcept { return data_[size_ - 1]; }
  const T& back() const noexcept { return data_[size_ - 1]; }

  /// Makes room for `n` elements in total, exactly.
  void reserve(size_type n) {
    if (n > capacity()) reallocate(n);
  }

  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... args) {
    if (size_ == capacity()) {
      // The argument may live in this vector: build the element first.
      T item(std::forward<A>(args)...);
      reallocate(grown(size_ + 1));
      ::new (static_cast<void*>(data_ + size_)) T(std::move(item));
    } else {
      ::new (static_cast<void*>(data_ + size_)) T(std::forward<A>(args)...);
    }
    return data_[size_++];
  }
  void pop_back() noexcept { data_[--size_].~T(); }
  void clear() noexcept {
    std::destroy(data_, data_ + size_);
    size_ = 0;
  }

  /// Inserts `v` before `pos`; returns the inserted element's position.
  iterator insert(const_iterator pos, T v) {
    const size_type at = static_cast<size_type>(pos - data_);
    emplace_back(std::move(v));
    std::rotate(data_ + at, data_ + size_ - 1, data_ + size_);
    return data_ + at;
  }
  /// Removes the element at `pos`; returns the position after it.
  iterator erase(const_iterator pos) {
    const size_type at = static_cast<size_type>(pos - data_);
    std::move(data_ + at + 1, data_ + size_, data_ + at);
    pop_back();
    return data_ + at;
  }

  friend bool operator==(const CompactVector& a, const CompactVector& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static constexpr std::uint32_t kScaled = std::uint32_t{1} << 23;

  /// The capacity held for room for `n` elements: `n`, or from 2^23 up the
  /// next multiple of 256.
  static size_type representable(size_type n) noexcept { return n < kScaled ? n : (n + 255) & ~size_type{255}; }
  void set_capacity(size_type n) noexcept {
    const std::uint32_t c = n < kScaled ? static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n >> 8) | kScaled;
    capacity_[0] = static_cast<unsigned char>(c);
    capacity_[1] = static_cast<unsigned char>(c >> 8);
    capacity_[2] = static_cast<unsigned char>(c >> 16);
  }
  [[noreturn]] static void too_long() { throw std::length_error("array or object of more than 2147483392 elements"); }

  size_type grown(size_type needed) const {
    if (needed > max_size()) too_long();
    return std::clamp<size_type>(capacity() * 2, std::max<size_type>(needed, 4), max_size());
  }
  // Pooled blocks are aligned to 8 bytes: more strictly aligned elements
  // take theirs from the standard allocator.
  static T* allocate(size_type n) {
    if constexpr (alignof(T) <= 8) {
      return static_cast<T*>(allocate_block(n * sizeof(T)));
    } else {
      return std::allocator<T>().allocate(n);
    }
  }
  static void deallocate(T* p, size_type n) noexcept {
    if constexpr (alignof(T) <= 8) {
      release_block(p, n * sizeof(T));
    } else {
      std::allocator<T>().deallocate(p, n);
    }
  }
  void reallocate(size_type n) {
    if (n > max_size()) too_long();
    n = representable(n);
    T* fresh = n == 0 ? nullptr : allocate(n);
    if constexpr (std::is_nothrow_move_constructible_v<T>) {
      std::uninitialized_move(data_, data_ + size_, fresh);
    } else {
      try {
        std::uninitialized_copy(data_, data_ + size_, fresh);
      } catch (...) {
        deallocate(fresh, n);
        throw;
      }
    }
    const std::uint32_t size = size_;
    release();
    data_ = fresh;
    size_ = size;
    set_capacity(n);
  }
  void release() noexcept {
    std::destroy(data_, data_ + size_);
    if (data_) deallocate(data_, capacity());
    data_ = nullptr;
    size_ = 0;
    set_capacity(0);
  }

  T* data_ = nullptr;
  std::uint32_t size_ = 0;
  unsigned char capacity_[3] = {};
  // The owner's byte: kept whole by every operation of this vector.
  unsigned char owner_byte_;
};

}  // namespace velmora::model
