#include "velmora/platform/io.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace velmora::platform {

bool IoError::interrupted() const { return code == EINTR; }

IoError IoError::from_errno(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return IoError{code, text};
}

std::expected<std::size_t, IoError> FdInputStream::read(std::span<std::uint8_t> buffer) {
  ssize_t n = ::read(fd_, buffer.data(), buffer.size());
  if (n < 0) return std::unexpected(IoError::from_errno(errno));
  return static_cast<std::size_t>(n);
}

std::expected<std::size_t, IoError> MemoryInputStream::read(std::span<std::uint8_t> buffer) {
  std::size_t n = std::min(buffer.size(), bytes_.size());
  std::memcpy(buffer.data(), bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

std::expected<void, IoError> FdOutputSink::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace velmora::platform
