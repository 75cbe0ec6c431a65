#include "velmora/cli/run_cli.hpp"

#include <type_traits>
#include <variant>

#include "velmora/cli/cli_error.hpp"
#include "velmora/cli/format_command.hpp"
#include "velmora/cli/oci_commands.hpp"
#include "velmora/cli/parse_cli.hpp"
#include "velmora/cli/registry_commands.hpp"
#include "velmora/cli/validate_command.hpp"
#include "velmora/cli/verify_command.hpp"

namespace velmora::cli {
namespace {

RunOutcome run_catalog_command(CatalogCommand& command, CommandStreams streams) {
  CommandResult result = std::visit(
      [](auto& c) -> CommandResult {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, CatalogCommand::Add>) {
          return run_catalog_add(c.name, c.url);
        } else if constexpr (std::is_same_v<C, CatalogCommand::List>) {
          return run_catalog_list(c.json);
        } else if constexpr (std::is_same_v<C, CatalogCommand::Remove>) {
          return run_catalog_remove(c.name_or_url);
        } else {
          static_assert(std::is_same_v<C, CatalogCommand::Update>);
          return run_catalog_update(c.name);
        }
      },
      command.value);
  return report_command_result(result, streams);
}

RunOutcome run_command(Command& command, CommandStreams streams) {
  return std::visit(
      [&](auto& c) -> RunOutcome {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Command::Validate>) {
          return run_validate(c.path, c.json, streams);
        } else if constexpr (std::is_same_v<C, Command::Verify>) {
          return run_verify(c, streams);
        } else if constexpr (std::is_same_v<C, Command::Format>) {
          return run_format(c.path, streams);
        } else if constexpr (std::is_same_v<C, Command::Oci>) {
          return run_oci_command(c.command, streams);
        } else if constexpr (std::is_same_v<C, Command::Catalog>) {
          return run_catalog_command(c.command, streams);
        } else if constexpr (std::is_same_v<C, Command::Search>) {
          return report_command_result(run_search(c.args, search_registry), streams);
        } else if constexpr (std::is_same_v<C, Command::Show>) {
          return report_command_result(run_show(c.args, c.scope), streams);
        } else {
          static_assert(std::is_same_v<C, Command::Pull>);
          return report_command_result(run_pull(c.args, c.scope), streams);
        }
      },
      command.value);
}

}  // namespace

RunOutcome run_cli(std::span<const std::string> args, CommandStreams streams) {
  ParseOutcome parsed = parse_cli_args(args);
  RunOutcome outcome;
  if (!parsed) {
    const platform::ArgsError& error = parsed.error();
    outcome = status_after((error.is_request() ? streams.output : streams.error).write_all(error.text),
                           error.exit_status());
  } else if (!parsed->command) {
    outcome = status_after(streams.output.write_all(cli_short_help() + "\n"), 0);
  } else {
    outcome = run_command(*parsed->command, streams);
  }
  // What standard output still holds belongs to this run's output.
  if (auto flushed = streams.output.flush(); outcome && !flushed) {
    return std::unexpected(std::move(flushed.error()));
  }
  return outcome;
}

}  // namespace velmora::cli
