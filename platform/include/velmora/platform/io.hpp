#pragma once
// Byte streams: the input stream the readers pull from and the output sinks
// the writers and commands push to. Both report failures as values.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace velmora::platform {

/// A failed read or write: the OS error number (0 when none applies) and its text.
struct IoError {
  int code = 0;
  std::string text;

  /// True for a read or write that was interrupted and may simply be tried again.
  bool interrupted() const;
  /// An error for the errno value `code`, with the system's text for it.
  static IoError from_errno(int code);
  /// The error of a read that gave up because the program was interrupted
  /// (interrupts.hpp): ECANCELED, "the program was interrupted". Unlike an
  /// interrupted system call it is not tried again.
  static IoError program_interrupted();
  /// The error of a read of a regular file that changed while it was read
  /// (it was cut, written or replaced in place), so that the bytes read may
  /// be a mix of two contents or not the file's at all: ESTALE, "the file
  /// changed while it was read".
  static IoError file_changed();
  /// Whether the text names no file: the system's text for `code`, or one
  /// of the fixed texts above; the caller then names the file it concerns.
  /// A refusal worded about a file (`check_entry_kind`) names it already.
  bool names_no_file() const;
};

/// Where bytes come from: standard input, a file, or a test's fake.
class InputStream {
 public:
  virtual ~InputStream() = default;
  /// Places 1 to buffer.size() bytes into `buffer` and returns their count;
  /// returns 0 at the end of the input; fails with the I/O error of the read
  /// (an interrupted read fails with an error whose `interrupted()` is true).
  virtual std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) = 0;
};

/// Reads 1 to buffer.size() bytes from `input` into `buffer` as
/// `InputStream::read` does, trying an interrupted read again; returns 0 at
/// the end of the input. Fails with the first other I/O error.
std::expected<std::size_t, IoError> read_some(InputStream& input, std::span<std::uint8_t> buffer);

/// Appends every byte that `input` gives up to its end to `out`, but no more
/// once `out` holds `limit` bytes, retrying interrupted reads; fails with the
/// first other I/O error, after which `out` holds what was read before it.
std::expected<void, IoError> append_to_end(InputStream& input, std::string& out,
                                           std::size_t limit = std::numeric_limits<std::size_t>::max());

/// Returns every byte that `input` gives up to its end, retrying interrupted
/// reads; fails with the first other I/O error.
std::expected<std::string, IoError> read_to_end(InputStream& input);

/// An input stream over a file descriptor it does not own. Once the program
/// is interrupted (interrupts.hpp) its reads fail with
/// `IoError::program_interrupted`, also one that waits for bytes (a pipe, a
/// terminal): a read of any length ends with the command.
class FdInputStream final : public InputStream {
 public:
  explicit FdInputStream(int fd) : fd_(fd) {}
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override;

 private:
  int fd_;
};

/// An input stream over bytes held in memory.
class MemoryInputStream final : public InputStream {
 public:
  explicit MemoryInputStream(std::string_view bytes) : bytes_(bytes) {}
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override;

 private:
  std::string_view bytes_;
};

/// Where bytes go: standard output or error, a file, a buffer.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  /// Writes all of `bytes`, retrying short and interrupted writes; fails with
  /// the first I/O error, after which some of `bytes` may have been written.
  virtual std::expected<void, IoError> write_all(std::string_view bytes) = 0;
  /// Pushes buffered bytes, if any, to their destination.
  virtual std::expected<void, IoError> flush() { return {}; }
  /// Whether the bytes go to a terminal, where texts from documents are
  /// shown escaped.
  virtual bool is_terminal() const { return false; }
};

/// Writes all of `bytes` to the file descriptor `fd`, retrying short and
/// interrupted writes; fails with the first other I/O error, after which
/// some of `bytes` may have been written.
std::expected<void, IoError> write_all(int fd, std::string_view bytes);

/// An output sink over a file descriptor it does not own, without buffering.
class FdOutputSink final : public OutputSink {
 public:
  explicit FdOutputSink(int fd) : fd_(fd) {}
  std::expected<void, IoError> write_all(std::string_view bytes) override;
  /// Whether the descriptor is a terminal, asked anew each time.
  bool is_terminal() const override;

 private:
  int fd_;
};

/// An output sink that appends to a string it does not own; never fails.
class StringSink final : public OutputSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  std::expected<void, IoError> write_all(std::string_view bytes) override {
    out_.append(bytes);
    return {};
  }

 private:
  std::string& out_;
};

}  // namespace velmora::platform
