#pragma once
// The byte sources of the JSON reader: a slice of memory and a refilling
// buffered stream. Both hand the parser a window [p, e) of bytes; the parser
// asks for the next window when it reaches e.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/platform/io.hpp"

namespace velmora::model::detail {

struct Position {
  std::uint64_t line;
  std::uint64_t column;
};

/// Line and column of byte offset `off` in `bytes`, given the count of line
/// feeds before `bytes` and the offset at which the line of bytes[0] starts.
Position position_in(const std::uint8_t* bytes, std::size_t count, std::size_t base, std::uint64_t lines_before,
                     std::size_t line_start_before);

/// A whole document held in memory.
class SliceSource {
 public:
  /// Errors positioned "at the current position" point before a byte that
  /// was only looked at.
  static constexpr bool kCountsLookahead = false;
  /// The whole document is one window: what was read stays in place.
  static constexpr bool kWhole = true;
  /// The reader can be moved to any place of the document.
  static constexpr bool kRandomAccess = true;

  explicit SliceSource(std::string_view bytes)
      : begin_(reinterpret_cast<const std::uint8_t*>(bytes.data())), end_(begin_ + bytes.size()), start_(begin_) {}
  /// The document `bytes`, read from `start` on.
  SliceSource(std::string_view bytes, const std::uint8_t* start) : SliceSource(bytes) { start_ = start; }

  const std::uint8_t* begin() const { return begin_; }
  const std::uint8_t* end() const { return end_; }
  /// Where reading starts.
  const std::uint8_t* start() const { return start_; }
  const std::uint8_t* document_end() const { return end_; }
  bool refill(const std::uint8_t*&, const std::uint8_t*&) { return false; }
  /// Moves the reader's window [p, e) on to `to`, past what it was given.
  void jump(const std::uint8_t*& p, const std::uint8_t*&, const std::uint8_t* to) { p = to; }
  std::size_t offset(const std::uint8_t* p) const { return static_cast<std::size_t>(p - begin_); }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  Position position(std::size_t off) const { return position_in(begin_, off, 0, 0, 0); }

 private:
  const std::uint8_t* begin_;
  const std::uint8_t* end_;
  const std::uint8_t* start_;
};

/// A whole document held in a read-only file mapping, handed to the parser
/// in windows of kWindow bytes; each window passed is given back to the
/// system (see platform::release_mapped_pages). Offsets and positions are
/// those of a SliceSource over the same bytes.
class MappedSource : public SliceSource {
 public:
  static constexpr std::size_t kWindow = std::size_t{4} << 20;
  static constexpr bool kWhole = false;

  explicit MappedSource(std::string_view bytes)
      : MappedSource(bytes, reinterpret_cast<const std::uint8_t*>(bytes.data())) {}
  /// The document `bytes`, read from `start` on: the first window begins
  /// there, and nothing before it is given back.
  MappedSource(std::string_view bytes, const std::uint8_t* start)
      : SliceSource(bytes, start),
        window_begin_(start),
        window_end_(start + std::min(static_cast<std::size_t>(document_end() - start), kWindow)) {}

  /// The end of the current window.
  const std::uint8_t* end() const { return window_end_; }
  /// Gives back the consumed window and hands out the next one; false at the
  /// end of the document.
  bool refill(const std::uint8_t*& p, const std::uint8_t*& e);
  /// Gives back the window up to `to`, which was read by other means, and
  /// hands out the window that begins there.
  void jump(const std::uint8_t*& p, const std::uint8_t*& e, const std::uint8_t* to);

 private:
  const std::uint8_t* window_begin_;
  const std::uint8_t* window_end_;
};

/// A document arriving on an input stream, read in large chunks. Positions
/// are those of a reader taking one byte at a time and holding at most one
/// byte of look-ahead, which it has already counted.
class StreamSource {
 public:
  static constexpr bool kCountsLookahead = true;
  static constexpr bool kWhole = false;
  static constexpr std::size_t kChunk = 1 << 16;

  explicit StreamSource(platform::InputStream& in) : in_(in), buf_(kChunk) {}

  static constexpr bool kRandomAccess = false;

  const std::uint8_t* begin() const { return buf_.data(); }
  const std::uint8_t* start() const { return buf_.data(); }
  const std::uint8_t* end() const { return buf_.data(); }
  /// Replaces the consumed window with the next chunk of the stream. Returns
  /// false at the end of the input (and keeps returning false after it).
  /// Interrupted reads are retried; any other failed read throws IoFailure.
  bool refill(const std::uint8_t*& p, const std::uint8_t*& e);
  std::size_t offset(const std::uint8_t* p) const { return base_ + static_cast<std::size_t>(p - buf_.data()); }
  std::size_t size() const { return static_cast<std::size_t>(-1); }
  Position position(std::size_t off) const {
    std::size_t n = off - base_;
    if (n > filled_) n = filled_;
    return position_in(buf_.data(), n, base_, lines_before_, line_start_before_);
  }

 private:
  platform::InputStream& in_;
  std::vector<std::uint8_t> buf_;
  std::size_t filled_ = 0;             // bytes of buf_ holding input
  std::size_t base_ = 0;               // stream offset of buf_[0]
  std::uint64_t lines_before_ = 0;     // line feeds before buf_[0]
  std::size_t line_start_before_ = 0;  // offset just after the last of them
  bool eof_ = false;
};

}  // namespace velmora::model::detail
