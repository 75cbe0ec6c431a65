// velmora oci: hands each subcommand to its command. The registry commands
// among them print on standard output themselves; their errors are reported
// here.

#include "commands/oci_artifact_set.hpp"
#include "commands/oci_layout_commands.hpp"
#include "commands/oci_registry_commands.hpp"
#include "velmora/cli/oci_commands.hpp"
#include "velmora/cli/registry_commands.hpp"

namespace velmora::cli {

// Runs one OCI subcommand by visiting the command's variant and calling the function for its
// alternative. Pack, Unpack, ExportLayout, UnpackLayout and Push return a RunOutcome of their own
// on the given streams. Add, Search, Show and Pull return a CommandResult, which
// report_command_result turns into the outcome. Each call receives the fields of its own
// alternative.
RunOutcome run_oci_command(const OciCommand& command, CommandStreams streams) {
  return std::visit(
      [&](const auto& c) -> RunOutcome {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, OciCommand::Pack>) {
          return run_oci_pack(c.path, streams);
        } else if constexpr (std::is_same_v<C, OciCommand::Unpack>) {
          return run_oci_unpack(c.path, streams);
        } else if constexpr (std::is_same_v<C, OciCommand::ExportLayout>) {
          return run_oci_export_layout(c, streams);
        } else if constexpr (std::is_same_v<C, OciCommand::UnpackLayout>) {
          return run_oci_unpack_layout(c, streams);
        } else if constexpr (std::is_same_v<C, OciCommand::Push>) {
          return run_oci_push(c, streams);
        } else if constexpr (std::is_same_v<C, OciCommand::Add>) {
          return report_command_result(run_oci_add(c.name, c.layout_dir, c.ref_name), streams);
        } else if constexpr (std::is_same_v<C, OciCommand::Search>) {
          // run_search takes the search arguments together with run_oci_search, so the search
          // covers only the catalogs that oci add registered.
          return report_command_result(run_search(c.args, run_oci_search), streams);
        } else if constexpr (std::is_same_v<C, OciCommand::Show>) {
          return report_command_result(run_oci_show(c.args), streams);
        } else {
          // Any alternative with no branch above fails this assertion at compile time, so each new
          // alternative must get a branch of its own.
          static_assert(std::is_same_v<C, OciCommand::Pull>);
          return report_command_result(run_oci_pull(c.args), streams);
        }
      },
      command.value);
}

}  // namespace velmora::cli
