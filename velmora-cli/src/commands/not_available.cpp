// The registry and oci commands of a build that does not include them: each
// fails with a message saying so.

#include <fmt/format.h>

#include "commands/oci_artifact_set.hpp"
#include "commands/oci_layout_commands.hpp"
#include "velmora/cli/cli_error.hpp"
#include "velmora/cli/oci_commands.hpp"

namespace velmora::cli {
namespace {

// Every unavailable command fails through this one message, with the command's words quoted in
// backticks.
CliError not_available(std::string_view command) {
  return CliError::message(fmt::format("`velmora {}` is not available in this build", command));
}

}  // namespace

RunOutcome run_oci_command(const OciCommand& command, CommandStreams streams) {
  // Pack, unpack, export-layout, unpack-layout and push still run through their own runners; only
  // the remaining alternatives reach the failure below.
  if (const auto* pack = std::get_if<OciCommand::Pack>(&command.value)) return run_oci_pack(pack->path, streams);
  if (const auto* unpack = std::get_if<OciCommand::Unpack>(&command.value)) return run_oci_unpack(unpack->path, streams);
  if (const auto* layout = std::get_if<OciCommand::ExportLayout>(&command.value)) {
    return run_oci_export_layout(*layout, streams);
  }
  if (const auto* layout = std::get_if<OciCommand::UnpackLayout>(&command.value)) {
    return run_oci_unpack_layout(*layout, streams);
  }
  if (const auto* push = std::get_if<OciCommand::Push>(&command.value)) return run_oci_push(*push, streams);
  // Indexed by the variant's alternative index, so this list must keep the same order as the
  // alternatives of OciCommand's variant; index 6, for example, yields "oci search".
  static constexpr std::string_view names[] = {"pack", "unpack", "export-layout",
                                               "unpack-layout", "push", "add",
                                               "search", "show", "pull"};
  // The "oci " prefix makes the message read as the full command after velmora.
  const std::string name = fmt::format("oci {}", names[command.value.index()]);
  return report_command_result(std::unexpected(not_available(name)), streams);
}

}  // namespace velmora::cli
