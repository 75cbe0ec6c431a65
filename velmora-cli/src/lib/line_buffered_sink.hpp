#pragma once
// Standard output's buffering: whole lines go out at once, a partial line
// waits in the buffer for its line break or for flush().

#include <cstddef>
#include <string>

#include "velmora/platform/io.hpp"

namespace velmora::cli {

/// An output sink that writes through `inner` up to the last line break of
/// each write and keeps what follows it, at most `capacity` bytes.
class LineBufferedSink final : public platform::OutputSink {
 public:
  explicit LineBufferedSink(platform::OutputSink& inner, std::size_t capacity = 8192)
      : inner_(inner), capacity_(capacity) {}

  /// Passes every complete line to `inner`; fails with its first I/O error.
  std::expected<void, platform::IoError> write_all(std::string_view bytes) override;
  /// Writes the kept partial line; fails with `inner`'s I/O error. The
  /// partial line is dropped either way.
  std::expected<void, platform::IoError> flush() override;
  /// Whether `inner` is a terminal.
  bool is_terminal() const override { return inner_.is_terminal(); }

 private:
  std::expected<void, platform::IoError> keep(std::string_view tail);

  platform::OutputSink& inner_;
  std::size_t capacity_;
  std::string pending_;
};

}  // namespace velmora::cli
