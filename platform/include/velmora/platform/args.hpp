#pragma once
// The command-line parser: matches arguments against a grammar
// (args_grammar.hpp) and renders help, usage and errors from it.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "velmora/platform/args_error.hpp"
#include "velmora/platform/args_grammar.hpp"
#include "velmora/platform/args_matches.hpp"
#include "velmora/platform/args_style.hpp"

namespace velmora::platform {

/// Which help to render: the summary of `-h` or the full text of `--help`.
enum class HelpLength { short_help, long_help };

/// Matches `args` (the words after the program's name) against the grammar
/// `root`. Returns the parse result of the root level, or an ArgsError: a
/// help or version request with its text, or a usage error naming the
/// problem, with the usage of the command concerned.
std::expected<ArgMatches, ArgsError> parse_args(Command root, std::span<const std::string> args, TextStyle style);

/// Returns the help text of the root command `root`; never fails.
std::string render_help(Command root, HelpLength length, TextStyle style);

/// Returns a usage error of kind `kind` whose text is `message` followed by
/// the usage of the root command `root`, for errors found after parsing.
ArgsError make_usage_error(Command root, ArgsErrorKind kind, std::string_view message, TextStyle style);

}  // namespace velmora::platform
