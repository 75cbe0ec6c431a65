/*
 * Builds the titled issue lists of reports as text, and writes one list as a single message.
 */
#include "commands/titled_list.hpp"

#include "velmora/cli/command_streams.hpp"

namespace velmora::cli {

void append_titled_list(std::string& out, std::string_view title,
                        const std::vector<validate::ValidationIssue>& issues) {
  // Example: the title "errors" with one issue at path "x" with message "missing" gives "errors:\n
  // - x: missing\n".
  out.append(title).append(":\n");
  for (const validate::ValidationIssue& issue : issues) {
    out.append("  - ").append(issue.path).append(": ").append(issue.message).push_back('\n');
  }
}

std::expected<void, platform::IoError> write_titled_list(platform::OutputSink& sink, std::string_view title,
                                                         const std::vector<validate::ValidationIssue>& issues) {
  std::string text;
  append_titled_list(text, title, issues);
  // The whole list is built first, so it reaches the sink as one message.
  return write_message(sink, text);
}

}  // namespace velmora::cli
