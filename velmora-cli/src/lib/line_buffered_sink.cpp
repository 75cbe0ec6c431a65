#include "lib/line_buffered_sink.hpp"

namespace velmora::cli {

std::expected<void, platform::IoError> LineBufferedSink::write_all(std::string_view bytes) {
  const std::size_t last_break = bytes.rfind('\n');
  if (last_break == std::string_view::npos) return keep(bytes);
  std::string_view lines = bytes.substr(0, last_break + 1);
  if (!pending_.empty()) {
    // The kept partial line goes out with its end; the lines after it are
    // passed on as they stand rather than copied behind it.
    const std::size_t first_break = lines.find('\n');
    pending_.append(lines.substr(0, first_break + 1));
    if (auto written = flush(); !written) return written;
    lines.remove_prefix(first_break + 1);
  }
  if (!lines.empty()) {
    if (auto written = inner_.write_all(lines); !written) return written;
  }
  return keep(bytes.substr(last_break + 1));
}

std::expected<void, platform::IoError> LineBufferedSink::keep(std::string_view tail) {
  if (pending_.size() + tail.size() <= capacity_) {
    pending_.append(tail);
    return {};
  }
  if (auto written = flush(); !written) return written;
  if (tail.size() >= capacity_) return inner_.write_all(tail);
  pending_.assign(tail);
  return {};
}

std::expected<void, platform::IoError> LineBufferedSink::flush() {
  if (pending_.empty()) return {};
  auto written = inner_.write_all(pending_);
  pending_.clear();
  return written;
}

}  // namespace velmora::cli
