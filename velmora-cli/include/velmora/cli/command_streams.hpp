#pragma once
// The three streams a command reads from and writes to, and what a command
// run ends with: an exit status, or the first write that failed.

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "velmora/platform/io.hpp"
#include "velmora/platform/term.hpp"

namespace velmora::cli {

/// The streams lent to one command: standard input (for the path "-"),
/// standard output and standard error. The entry point owns the objects.
struct CommandStreams {
  platform::InputStream& input;
  platform::OutputSink& output;
  platform::OutputSink& error;
};

/// How a run ends: an exit status, or the I/O error of a failed write to
/// `output` or `error`, after which nothing more was written.
using RunOutcome = std::expected<int, platform::IoError>;

/// Returns `status` when `written` succeeded, else its write failure.
inline RunOutcome status_after(std::expected<void, platform::IoError> written, int status) {
  if (!written) return std::unexpected(std::move(written.error()));
  return status;
}

/// Writes `text`, a message that may quote texts from documents, to `sink`
/// in one write: on a terminal with its control characters escaped
/// (`platform::escape_message`), elsewhere byte for byte. Fails with the
/// sink's I/O error.
inline std::expected<void, platform::IoError> write_message(platform::OutputSink& sink, std::string_view text) {
  if (sink.is_terminal()) return sink.write_all(platform::escape_message(text));
  return sink.write_all(text);
}

/// Writes the formatted message and one line break to `sink` in one write,
/// as `write_message` does; fails with the sink's I/O error.
template <typename... Args>
std::expected<void, platform::IoError> write_line(platform::OutputSink& sink, fmt::format_string<Args...> format,
                                                  Args&&... args) {
  std::string line = fmt::format(format, std::forward<Args>(args)...);
  line.push_back('\n');
  return write_message(sink, line);
}

}  // namespace velmora::cli
