// The registry and oci commands of a build that does not include them: each
// fails with a message saying so.

#include <fmt/format.h>

#include "velmora/cli/cli_error.hpp"
#include "velmora/cli/oci_commands.hpp"

namespace velmora::cli {
namespace {

CliError not_available(std::string_view command) {
  return CliError::message(fmt::format("`velmora {}` is not available in this build", command));
}

}  // namespace

RunOutcome run_oci_command(const OciCommand& command, CommandStreams streams) {
  static constexpr std::string_view names[] = {"pack", "unpack", "export-layout",
                                               "unpack-layout", "push", "add",
                                               "search", "show", "pull"};
  const std::string name = fmt::format("oci {}", names[command.value.index()]);
  return report_command_result(std::unexpected(not_available(name)), streams);
}

}  // namespace velmora::cli
