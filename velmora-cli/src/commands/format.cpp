#include "velmora/cli/format_command.hpp"

#include "commands/catalog_document.hpp"
#include "lib/keep_until_exit.hpp"
#include "velmora/model/record_writer.hpp"

namespace velmora::cli {

RunOutcome run_format(const std::string& path, CommandStreams streams) {
  auto catalog = read_catalog_document(path, streams.input);
  if (!catalog) {
    return status_after(write_line(streams.error, "{}", parse_failure_message(path, catalog.error())), 1);
  }
  const model::Velmora& kept = keep_until_exit(std::move(*catalog));
  if (auto written = model::write_catalog(kept, streams.output); !written) {
    // The writer's failure is reported as the JSON writer's error around the I/O error.
    platform::IoError failure = std::move(written.error());
    failure.text = model::ModelError::json(model::JsonError{std::move(failure.text)}).text();
    return std::unexpected(std::move(failure));
  }
  return status_after(streams.output.write_all("\n"), 0);
}

}  // namespace velmora::cli
