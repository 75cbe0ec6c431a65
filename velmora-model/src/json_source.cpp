/*
 * Byte sources the JSON parser pulls from, and the conversion of a byte offset into a line and
 * column. MappedSource moves a bounded window across a mapped document and releases the pages
 * already passed. StreamSource refills one buffer from an input stream. Before each refill it
 * folds the line feeds of the consumed buffer into a running count, so positions stay right after
 * those bytes are gone. position_in finishes the count over the bytes still held.
 */
#include "velmora/model/detail/json_source.hpp"

#include <algorithm>
#include <cstring>

#include "velmora/model/detail/json_failure.hpp"
#include "velmora/platform/heap.hpp"

namespace velmora::model::detail {

Position position_in(const std::uint8_t* bytes, std::size_t count, std::size_t base, std::uint64_t lines_before,
                     std::size_t line_start_before) {
  std::uint64_t lines = lines_before;
  std::size_t line_start = line_start_before;
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\n') {
      ++lines;
      line_start = base + i + 1;
    }
  }
  return Position{lines + 1, static_cast<std::uint64_t>(base + count - line_start)};
}

bool MappedSource::refill(const std::uint8_t*& p, const std::uint8_t*& e) {
  if (window_end_ == document_end()) return false;
  // Everything before the window's end was consumed.
  jump(p, e, window_end_);
  return true;
}

void MappedSource::jump(const std::uint8_t*& p, const std::uint8_t*& e, const std::uint8_t* to) {
  // Pages before `to` are behind the parser and are handed back.
  platform::release_mapped_pages(window_begin_, static_cast<std::size_t>(to - window_begin_));
  window_begin_ = to;
  // The window is at most kWindow bytes and never runs past the document's end.
  window_end_ = to + std::min(kWindow, static_cast<std::size_t>(document_end() - to));
  p = to;
  e = window_end_;
}

bool StreamSource::refill(const std::uint8_t*& p, const std::uint8_t*& e) {
  if (eof_) return false;
  // Everything in the window has been consumed: fold its line feeds into the
  // running count before the bytes are dropped.
  const std::uint8_t* data = buf_.data();
  for (const std::uint8_t* q = data; q < data + filled_;) {
    const void* nl = std::memchr(q, '\n', static_cast<std::size_t>(data + filled_ - q));
    if (!nl) break;
    const auto* at = static_cast<const std::uint8_t*>(nl);
    ++lines_before_;
    line_start_before_ = base_ + static_cast<std::size_t>(at - data) + 1;
    q = at + 1;
  }
  // base_ is the document offset of the next buffer's first byte.
  base_ += filled_;
  filled_ = 0;
  p = e = data;
  for (;;) {
    auto r = in_.read(std::span<std::uint8_t>(buf_.data(), buf_.size()));
    if (!r) {
      // An interrupted read is retried; any other error is thrown as an I/O failure.
      if (r.error().interrupted()) continue;
      throw Failure::io(r.error().text);
    }
    if (*r == 0) {
      eof_ = true;
      return false;
    }
    // Clamped so that a read reporting more than the buffer cannot push the end past it.
    filled_ = std::min(*r, buf_.size());
    e = data + filled_;
    return true;
  }
}

}  // namespace velmora::model::detail
