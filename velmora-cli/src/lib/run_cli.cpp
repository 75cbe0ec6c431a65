/*
 * Runs one CLI invocation: run_cli wraps parse_and_run, which parses the arguments and then prints
 * parse output or help, or dispatches through run_command to the runner for the command.
 * Exceptions become an error line with status 1. Standard output is flushed last, so anything it
 * still buffers from any path is written before the outcome returns.
 */
#include "velmora/cli/run_cli.hpp"

#include <exception>
#include <new>
#include <stdexcept>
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

// Catalog subcommands return a CommandResult instead of writing errors themselves, so their
// failures reach the error stream through report_command_result.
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
          // The static_assert makes a new alternative added to the variant fail to compile here
          // rather than be run as Update.
          static_assert(std::is_same_v<C, CatalogCommand::Update>);
          return run_catalog_update(c.name);
        }
      },
      command.value);
  return report_command_result(result, streams);
}

// The validate, verify, format, oci and catalog runners get the streams and report for themselves;
// search, show and pull return a result that is reported here.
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

RunOutcome parse_and_run(std::span<const std::string> args, CommandStreams streams) {
  ParseOutcome parsed = parse_cli_args(args);
  if (!parsed) {
    const platform::ArgsError& error = parsed.error();
    // Text the user asked for (is_request) goes to standard output and other argument errors go to
    // standard error; either way the status is the error's own exit_status.
    return status_after((error.is_request() ? streams.output : streams.error).write_all(error.text),
                        error.exit_status());
  }
  // Arguments that name no command print the short help and end with status 0.
  if (!parsed->command) return status_after(streams.output.write_all(cli_short_help() + "\n"), 0);
  return run_command(*parsed->command, streams);
}

}  // namespace

RunOutcome run_cli(std::span<const std::string> args, CommandStreams streams) {
  RunOutcome outcome;
  // A command that runs out of memory, or meets any other exception, ends
  // with an error line and status 1, after the unwinding has given back its
  // memory and removed what it had made; nothing reaches the runtime.
  try {
    outcome = parse_and_run(args, streams);
  } catch (const std::bad_alloc&) {
    outcome = status_after(streams.error.write_all("error: out of memory\n"), 1);
  } catch (const std::length_error&) {
    // A length_error, thrown when a container would grow past its maximum size, is reported the
    // same way as bad_alloc.
    outcome = status_after(streams.error.write_all("error: out of memory\n"), 1);
  } catch (const std::exception& e) {
    outcome = status_after(write_line(streams.error, "error: {}", e.what()), 1);
  } catch (...) {
    outcome = status_after(streams.error.write_all("error: unexpected internal failure\n"), 1);
  }
  // What standard output still holds belongs to this run's output.
  if (auto flushed = streams.output.flush(); outcome && !flushed) {
    // The flush runs even after a failed run; its error replaces the outcome only when the run
    // itself produced a status, so an earlier write failure is the one kept.
    return std::unexpected(std::move(flushed.error()));
  }
  return outcome;
}

}  // namespace velmora::cli
