/*
 * Reads a catalog document from the path or the input stream, reports a parse failure on the error
 * stream with status 1, and otherwise writes the document back to the output with status 0.
 */
#include "commands/catalog_document.hpp"
#include "lib/keep_until_exit.hpp"
#include "velmora/cli/format_command.hpp"

namespace velmora::cli {

RunOutcome run_format(const std::string& path, CommandStreams streams) {
  auto catalog = read_catalog_document(path, streams.input);
  if (!catalog) {
    return status_after(write_line(streams.error, "{}", parse_failure_message(path, catalog.error())), 1);
  }
  return write_catalog_document(keep_until_exit(std::move(*catalog)), streams.output, 0);
}

}  // namespace velmora::cli
