#include "commands/registry_output.hpp"

namespace velmora::cli {

CommandResult StandardOutput::print(std::string_view bytes) {
  if (auto written = sink_.write_all(bytes); !written) return std::unexpected(CliError::io(written.error()));
  return {};
}

}  // namespace velmora::cli
