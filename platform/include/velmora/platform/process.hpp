#pragma once

// Running another program to its end: no shell, the argument vector as given,
// standard input from /dev/null, standard output and standard error captured
// whole through two pipes that are drained together, so a child that writes
// much to either never stalls.
//
// The caller decides what a failing exit code means; only a program that
// cannot be started is an error.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "velmora/platform/io.hpp"

namespace velmora::platform {

/// How a finished program ended: its 32-bit exit code. A program ended by a
/// signal reports 128 plus the signal's number, as the shells do.
struct ExitStatus {
  std::uint32_t code = 0;

  /// True for exit code 0.
  bool success() const { return code == 0; }
  /// "exit code: " and the code in decimal; "exit code: 0x" and lower-case
  /// hexadecimal digits when bit 31 of the code is set.
  std::string text() const;

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

/// What a finished program did: its exit status and every byte it wrote to
/// standard output and to standard error, in order.
struct ProcessOutput {
  ExitStatus status;
  std::string standard_output;
  std::string standard_error;
};

/// Starts `program` with the arguments `args` (not counting the program
/// itself), waits for its end and returns what it did. A `program` without
/// '/' is looked up in the folders of PATH, any other is a path. The child
/// inherits the environment and the working folder, reads /dev/null and has
/// SIGPIPE and every signal that the program catches at its default
/// disposition (one that the program was started with ignored, as under
/// nohup, stays ignored), with no signal blocked. Fails with the
/// I/O error of the start (not found, not executable, an empty name) or of
/// the pipes; a failing exit code is an ordinary result. When the program is
/// interrupted (interrupts.hpp) the child is ended (SIGTERM, then SIGKILL
/// after a few seconds) and reaped, or not started, and this fails with
/// EINTR; the running child holds off the program's end until then. This
/// holds for the whole run, also once the child has closed its output.
/// SIGCHLD must not be ignored: the system would reap the child itself, and
/// this would fail with ECHILD (the program gives it its default at start).
/// The descriptors in `inherited`, open in the program, stay open in the
/// child under the same numbers (so that the child reaches what one names
/// as /proc/self/fd/N); every other descriptor that the program opened
/// itself is closed there.
std::expected<ProcessOutput, IoError> run_process(std::string_view program, std::span<const std::string> args,
                                                  std::span<const int> inherited = {});

/// "/proc/self/fd/N", the path by which a child that inherits the program's
/// descriptor `fd` (`run_process`) reaches the file or folder it names,
/// once checked here: what the path leads to has the device and inode of
/// `fd`. Fails, so that no path that leads elsewhere is handed on, with
/// "'/proc/self/fd/N' does not lead to descriptor N", followed by ": /proc
/// is not the process file system" when that is why; with the system's
/// error when `fd` cannot be looked at.
std::expected<std::string, IoError> inherited_descriptor_path(int fd);

}  // namespace velmora::platform
