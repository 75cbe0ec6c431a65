/*
 * Holds either a CompactText or nothing in the same 16 bytes, marking absence by writing kAbsent
 * into byte 15, a value no text's last byte reaches. The empty-making paths (default, nullopt,
 * reset) all end in mark_absent, so has_value only reads that byte. Copies and moves start empty
 * and then emplace the source's text.
 */
#pragma once
// An optional text in the 16 bytes of a text: absence is a value of the last
// byte that a text never holds. std::optional<CompactText> takes 24 bytes,
// and the records of a catalog hold hundreds of thousands of optional texts.
// The interface is that of std::optional.

#include <compare>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velmora/model/compact_text.hpp"

namespace velmora::model {

class OptionalText {
 public:
  using value_type = CompactText;

  // raw_{} zeroes all 16 bytes so the union has an active member before byte 15 is marked.
  OptionalText() noexcept : raw_{} { mark_absent(); }
  OptionalText(std::nullopt_t) noexcept : OptionalText() {}
  OptionalText(CompactText text) noexcept : text_(std::move(text)) {}
  OptionalText(std::string_view text) : text_(text) {}
  OptionalText(const std::string& text) : text_(text) {}
  OptionalText(const char* text) : text_(text) {}

  OptionalText(const OptionalText& o) : OptionalText() {
    if (o) emplace(*o);
  }
  OptionalText(OptionalText&& o) noexcept : OptionalText() {
    if (o) emplace(std::move(o.text_));
  }
  OptionalText& operator=(const OptionalText& o) {
    if (this != &o) *this = OptionalText(o);
    return *this;
  }
  // The self-check keeps reset from destroying the text about to be moved in.
  OptionalText& operator=(OptionalText&& o) noexcept {
    if (this != &o) {
      reset();
      if (o) emplace(std::move(o.text_));
    }
    return *this;
  }
  OptionalText& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  ~OptionalText() { reset(); }

  bool has_value() const noexcept { return last_byte() != kAbsent; }
  explicit operator bool() const noexcept { return has_value(); }

  // The caller checks has_value() first, as with std::optional.
  const CompactText& operator*() const noexcept { return text_; }
  CompactText& operator*() noexcept { return text_; }
  const CompactText* operator->() const noexcept { return &text_; }
  CompactText* operator->() noexcept { return &text_; }
  // A copy of the held text, or a new text built from `fallback` when absent.
  CompactText value_or(std::string_view fallback) const { return has_value() ? text_ : CompactText(fallback); }

  template <class... A>
  CompactText& emplace(A&&... args) {
    // A present text is destroyed first, so the new one is never built over a live text; its last
    // byte, below kAbsent, then makes has_value true.
    reset();
    ::new (static_cast<void*>(&text_)) CompactText(std::forward<A>(args)...);
    return text_;
  }
  void reset() noexcept {
    // After the destructor byte 15 no longer means anything, so mark_absent rewrites it.
    if (has_value()) {
      text_.~CompactText();
      mark_absent();
    }
  }

  friend bool operator==(const OptionalText& a, const OptionalText& b) noexcept {
    // Two absent values are equal; the texts are compared only when both are present.
    return a.has_value() == b.has_value() && (!a.has_value() || a.text_ == b.text_);
  }
  friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept { return !a.has_value(); }
  // An absent value equals no text, not even an empty one.
  friend bool operator==(const OptionalText& a, std::string_view b) noexcept { return a.has_value() && a.text_ == b; }
  friend bool operator==(const OptionalText& a, const char* b) noexcept { return a == std::string_view(b); }
  friend bool operator==(const OptionalText& a, const std::string& b) noexcept { return a == std::string_view(b); }
  friend bool operator==(const OptionalText& a, const CompactText& b) noexcept { return a.has_value() && a.text_ == b; }

 private:
  // A text's last byte is always below CompactText::kLastByteBelow.
  static constexpr unsigned char kAbsent = 0xFF;
  static_assert(CompactText::kLastByteBelow <= kAbsent);

  unsigned char last_byte() const noexcept { return reinterpret_cast<const unsigned char*>(this)[15]; }
  void mark_absent() noexcept { reinterpret_cast<unsigned char*>(this)[15] = kAbsent; }

  union {
    CompactText text_;
    unsigned char raw_[16];
  };
};

// The 16-byte size keeps byte 15 as the last byte of the text.
static_assert(sizeof(OptionalText) == 16);

}  // namespace velmora::model
