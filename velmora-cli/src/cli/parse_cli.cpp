// Parsing the process arguments into the command records.

#include "velmora/cli/parse_cli.hpp"

#include "velmora/cli/binding.hpp"
#include "velmora/cli/grammar.hpp"

namespace velmora::cli {
namespace {

// Maps a binding error to the parser's error kind, so the usage error reads like one the parser
// raises; a value outside the switch falls back to missing_required.
platform::ArgsErrorKind args_error_kind(BindErrorKind kind) {
  switch (kind) {
    case BindErrorKind::missing_subcommand:
      return platform::ArgsErrorKind::missing_subcommand;
    case BindErrorKind::invalid_subcommand:
      return platform::ArgsErrorKind::unknown_subcommand;
    case BindErrorKind::missing_required:
      return platform::ArgsErrorKind::missing_required;
  }
  return platform::ArgsErrorKind::missing_required;
}

}  // namespace

ParseOutcome parse_cli_args(std::span<const std::string> args, platform::TextStyle style) {
  // Drops the first element, the program name; an empty span is parsed as it is.
  if (!args.empty()) args = args.subspan(1);
  auto matches = platform::parse_args(build_cli_command(), args, style);
  if (!matches) return std::unexpected(std::move(matches.error()));
  // Binding runs only after parsing succeeded; a parse error is returned unchanged.
  auto cli = cli_from_matches(*matches);
  if (!cli) {
    // Rendered against the whole grammar, so that it carries the program's usage.
    return std::unexpected(
        platform::make_usage_error(build_cli_command(), args_error_kind(cli.error().kind), cli.error().text(), style));
  }
  return std::move(*cli);
}

std::string cli_short_help(platform::TextStyle style) {
  return platform::render_help(build_cli_command(), platform::HelpLength::short_help, style);
}

}  // namespace velmora::cli
