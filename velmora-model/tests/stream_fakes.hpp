#pragma once
// Input streams for tests: chunked delivery, interrupted reads, failures.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "velmora/platform/io.hpp"

namespace velmora::model::test {

inline const std::string kFailText = "the test stream failed";

/// Delivers `data` in reads of the given sizes, cycling through them.
class ChunkedStream final : public platform::InputStream {
 public:
  ChunkedStream(std::string data, std::vector<std::size_t> chunks)
      : data_(std::move(data)), chunks_(std::move(chunks)) {}

  bool interrupt_every_read = false;           // an EINTR before every read that delivers
  std::size_t fail_after = std::string::npos;  // fail once this many bytes were delivered

  std::expected<std::size_t, platform::IoError> read(std::span<std::uint8_t> buffer) override {
    if (interrupt_every_read && !interrupted_) {
      interrupted_ = true;
      return std::unexpected(platform::IoError{EINTR, "interrupted"});
    }
    interrupted_ = false;
    if (pos_ >= fail_after) return std::unexpected(platform::IoError{EIO, kFailText});
    std::size_t n = std::min({buffer.size(), chunks_[next_++ % chunks_.size()], data_.size() - pos_});
    if (fail_after != std::string::npos) n = std::min(n, fail_after - pos_);
    std::memcpy(buffer.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  std::vector<std::size_t> chunks_;
  std::size_t next_ = 0;
  std::size_t pos_ = 0;
  bool interrupted_ = false;
};

}  // namespace velmora::model::test
