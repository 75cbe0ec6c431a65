/*
 * Reads and writes file descriptors and in-memory bytes through InputStream and the output sink,
 * with every failure given as an IoError holding an errno code and its text. FdInputStream::read
 * waits on its descriptor together with the interrupt descriptor, so a signal can end a blocking
 * read. read_some retries reads that fail with EINTR. append_to_end and read_to_end build on it to
 * gather a whole stream into a string, up to a limit. write_all loops until every byte has gone
 * out.
 */
#include "velmora/platform/io.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "velmora/platform/interrupts.hpp"

namespace velmora::platform {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 16;

}  // namespace

// EINTR is the only code that read_some tries again.
bool IoError::interrupted() const { return code == EINTR; }

IoError IoError::from_errno(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return IoError{code, text};
}

IoError IoError::program_interrupted() { return IoError{ECANCELED, "the program was interrupted"}; }

IoError IoError::file_changed() { return IoError{ESTALE, "the file changed while it was read"}; }

bool IoError::names_no_file() const {
  // True when text is exactly the generic text for its code or one of the two fixed texts.
  return text == from_errno(code).text || text == file_changed().text || text == program_interrupted().text;
}

std::expected<std::size_t, IoError> FdInputStream::read(std::span<std::uint8_t> buffer) {
  if (interrupted()) return std::unexpected(IoError::program_interrupted());
  // Bytes that are not there yet are waited for together with the
  // interrupt; a regular file is ready at once. An interrupted poll fails as
  // an interrupted read, which is tried again and then sees the interrupt.
  if (const int wake = interrupt_fd(); wake >= 0) {
    std::array<pollfd, 2> ready{pollfd{fd_, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
    // The timeout -1 waits without end. A poll broken by a signal gives EINTR, so read_some calls
    // read again, and that call sees the interrupt.
    if (::poll(ready.data(), ready.size(), -1) < 0) return std::unexpected(IoError::from_errno(errno));
    if (interrupted()) return std::unexpected(IoError::program_interrupted());
  }
  // Without an interrupt descriptor the read goes straight to the descriptor. A result of 0 means
  // the end of input.
  ssize_t n = ::read(fd_, buffer.data(), buffer.size());
  if (n < 0) return std::unexpected(IoError::from_errno(errno));
  return static_cast<std::size_t>(n);
}

std::expected<std::size_t, IoError> MemoryInputStream::read(std::span<std::uint8_t> buffer) {
  // Copies as much as fits, and returns 0 once every byte has been handed out.
  std::size_t n = std::min(buffer.size(), bytes_.size());
  std::memcpy(buffer.data(), bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

// isatty returns 1 only for a terminal; every other result counts as not a terminal.
bool FdOutputSink::is_terminal() const { return ::isatty(fd_) == 1; }

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A write broken by a signal is retried from where it stopped.
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<void, IoError> FdOutputSink::write_all(std::string_view bytes) { return platform::write_all(fd_, bytes); }

std::expected<std::size_t, IoError> read_some(InputStream& input, std::span<std::uint8_t> buffer) {
  for (;;) {
    auto got = input.read(buffer);
    // program_interrupted carries ECANCELED, so it is returned rather than retried.
    if (got || !got.error().interrupted()) return got;
  }
}

// Reads into the spare capacity of `out`, doubling it when it is full.
std::expected<void, IoError> append_to_end(InputStream& input, std::string& out, std::size_t limit) {
  // Reaching the limit ends the reading without an error, and any bytes past it stay unread.
  while (out.size() < limit) {
    const std::size_t old_size = out.size();
    std::size_t room = out.capacity() - old_size;
    // When the capacity is full, the room grows by at least a chunk or by the current size. At
    // 65536 bytes this gives 65536 more, so the capacity roughly doubles each time.
    if (room == 0) room = std::max(kChunk, old_size);
    // The room never takes the string past the limit.
    room = std::min(room, limit - old_size);
    std::expected<std::size_t, IoError> got = 0;
    out.resize_and_overwrite(old_size + room, [&](char* data, std::size_t size) {
      got =
          read_some(input, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data) + old_size, size - old_size));
      // Only the bytes actually read are kept. On an error the string keeps its old size.
      return old_size + (got ? *got : 0);
    });
    if (!got) return std::unexpected(std::move(got.error()));
    // A read of 0 bytes is the end of input.
    if (*got == 0) return {};
  }
  return {};
}

std::expected<std::string, IoError> read_to_end(InputStream& input) {
  std::string out;
  // Reserving a chunk gives the first read 65536 bytes of room.
  out.reserve(kChunk);
  if (auto done = append_to_end(input, out); !done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace velmora::platform
