#include "commands/registry_output.hpp"

#include <fmt/format.h>

namespace velmora::cli {

CliError catalog_name_taken(std::string_view name) {
  return CliError::message(fmt::format(
      "a catalog named \"{0}\" is already registered. Use `velmora catalog update {0}` to refresh it.", name));
}

CommandResult StandardOutput::print(std::string_view bytes) {
  if (auto written = sink_.write_all(bytes); !written) return std::unexpected(CliError::io(written.error()));
  return {};
}

}  // namespace velmora::cli
