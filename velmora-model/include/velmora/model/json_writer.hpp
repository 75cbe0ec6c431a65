#pragma once
// The one JSON writer: indented (two spaces per level) or compact, into a
// growing byte buffer or an output sink that reports its first failed write.

#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/model/json_value.hpp"
#include "velmora/platform/io.hpp"

namespace velmora::model {

/// Where a writer's bytes go: appended to a caller's buffer, or gathered and
/// handed to a sink in large pieces. After the sink's first failure nothing
/// more is written.
class JsonOutput {
 public:
  explicit JsonOutput(std::string& buffer) : buf_(&buffer) {}
  explicit JsonOutput(platform::OutputSink& sink);
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;

  void put(char c) {
    if (!sink_) {
      buf_->push_back(c);
      return;
    }
    if (cur_ == end_) drain();
    *cur_++ = c;
  }
  void write(std::string_view s) {
    if (!sink_) {
      buf_->append(s);
      return;
    }
    if (s.size() <= static_cast<std::size_t>(end_ - cur_)) {
      // An empty view may have no data at all, which memcpy must not be given.
      if (!s.empty()) std::memcpy(cur_, s.data(), s.size());
      cur_ += s.size();
      return;
    }
    write_to_sink(s);
  }
  /// The most that `room` gives at once.
  static constexpr std::size_t kMaxRoom = std::size_t{1} << 15;
  /// Room for up to `n` bytes (at most kMaxRoom) written at the returned
  /// place; `commit` then tells where they end.
  char* room(std::size_t n) {
    if (!sink_) {
      const std::size_t used = buf_->size();
      // The room is written before it is read: it is not filled first.
      buf_->resize_and_overwrite(used + n, [](char*, std::size_t size) { return size; });
      return buf_->data() + used;
    }
    if (static_cast<std::size_t>(end_ - cur_) < n) drain();
    return cur_;
  }
  void commit(char* end) {
    if (!sink_) {
      buf_->resize(static_cast<std::size_t>(end - buf_->data()));
      return;
    }
    cur_ = end;
  }
  /// Hands what is gathered to the sink; returns the first failure of any
  /// write so far. Always succeeds for a buffer.
  std::expected<void, platform::IoError> finish();

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  void drain();
  void write_to_sink(std::string_view s);
  void pass_on(std::string_view s);

  std::string* buf_ = nullptr;  // the caller's buffer, without a sink
  std::string own_;             // with a sink: what is gathered for it
  char* cur_ = nullptr;         // with a sink: the end of what is gathered
  char* end_ = nullptr;         // with a sink: the end of own_
  platform::OutputSink* sink_ = nullptr;
  bool failed_ = false;
  platform::IoError error_;
};

enum class JsonLayout : unsigned char {
  Indented,  // one member or element per line, two spaces per level
  Compact,   // no whitespace outside strings
};

/// Writes JSON structure and scalars; records and values are written by
/// calling these in order. Names and strings are escaped as JSON requires:
/// quotation mark, reverse solidus and the controls below U+0020, nothing else.
class JsonWriter {
 public:
  JsonWriter(JsonOutput& out, JsonLayout layout) : out_(out), layout_(layout) {}
  /// A writer that goes on inside `depth` open containers of another writer
  /// in the same layout, the innermost holding elements already when
  /// `started`: the elements it writes there are what that writer would write.
  JsonWriter(JsonOutput& out, JsonLayout layout, std::size_t depth, bool started)
      : out_(out), layout_(layout), first_(depth, 1) {
    if (depth > 0 && started) first_.back() = 0;
  }
  /// The number of open containers.
  std::size_t depth() const { return first_.size(); }
  JsonLayout layout() const { return layout_; }
  /// Where the writer's bytes go.
  JsonOutput& output() { return out_; }
  /// Notes that elements of the innermost open container were written by
  /// another writer (see above).
  void elements_written_elsewhere() { first_.back() = 0; }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  /// Starts a member of the open object: separator, indentation, name, colon.
  void name(std::string_view name);
  /// Starts an element of the open array: separator and indentation.
  void element();

  void null() { out_.write("null"); }
  void boolean(bool b) { out_.write(b ? "true" : "false"); }
  void number(std::uint64_t u);
  void number(std::int64_t i);
  void number(double d);
  void string(std::string_view s);
  /// Writes bytes as an array of numbers from 0 to 255, one element per
  /// byte, laid out as any array of numbers.
  void byte_array(std::span<const std::uint8_t> bytes);
  /// Writes any JSON value, objects with their members in name order.
  void value(const JsonValue& v);

 private:
  void open(char bracket);
  void close(char bracket);
  // A line break, when `comma` after a comma, and the indentation of the
  // current level.
  void line_break(bool comma);
  // The string quoted and escaped, then `tail`.
  void quoted(std::string_view s, std::string_view tail);

  JsonOutput& out_;
  JsonLayout layout_;
  std::vector<unsigned char> first_;  // per open container: nothing written into it yet
};

/// The shortest text that reads back as `d`, always with a decimal point or
/// an exponent: positional for decimal exponents -5 to 15 (1.0, 0.00001),
/// otherwise d.ddde±x (1e+16, 1.5e-7). Negative zero is "-0.0".
std::string format_double(double d);

/// The same into `out`, which has room for kDoubleChars bytes; returns the length.
inline constexpr std::size_t kDoubleChars = 40;
std::size_t format_double_to(double d, char* out);

/// `value` as JSON text in the given layout.
std::string to_json(const JsonValue& value, JsonLayout layout = JsonLayout::Indented);

}  // namespace velmora::model
