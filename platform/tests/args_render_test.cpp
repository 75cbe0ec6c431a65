// Whole help, version and error texts rendered from a grammar.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "args_test_grammar.hpp"
#include "velmora/platform/args.hpp"

namespace velmora::platform {
namespace {

// Help and version arrive as errors, so their text is returned too. A successful parse returns
// "(parsed)", which shows up as a plain mismatch in the assertion.
std::string text_of(std::vector<std::string> args, TextStyle style = TextStyle::plain) {
  auto matches = parse_args(testing::tool_grammar(), args, style);
  return matches ? "(parsed)" : matches.error().text;
}

// The "-h" request and a direct render_help call must produce identical text.
TEST(ArgsRender, ShortHelpOfTheRoot) {
  const std::string expected = R"(Do things with files

Usage: tool [COMMAND]

Commands:
  run    Run a file
  group  Grouped commands
  help   Show the help of this command or of one of its subcommands

Options:
  -h, --help     Show this help (more with '--help')
  -V, --version  Show the version
)";
  EXPECT_EQ(text_of({"-h"}), expected);
  EXPECT_EQ(render_help(testing::tool_grammar(), HelpLength::short_help, TextStyle::plain), expected);
}

// Long help uses the full about text and puts each option's help on its own indented line. The
// bare "help" subcommand gives the same text as "--help".
TEST(ArgsRender, LongHelpOfTheRoot) {
  const std::string expected = R"(Do things with files.

A second paragraph.

Usage: tool [COMMAND]

Commands:
  run    Run a file
  group  Grouped commands
  help   Show the help of this command or of one of its subcommands

Options:
  -h, --help
          Show this help (a summary with '-h')

  -V, --version
          Show the version
)";
  EXPECT_EQ(text_of({"--help"}), expected);
  EXPECT_EQ(text_of({"help"}), expected);
}

// Short help puts each entry on one aligned line and appends defaults and possible values in
// brackets.
TEST(ArgsRender, ShortHelpShowsDefaultsAndPossibleValues) {
  EXPECT_EQ(text_of({"run", "-h"}), R"(Run a file

Usage: tool run [OPTIONS] <INPUT> [EXTRA]

Arguments:
  <INPUT>  File to run
  [EXTRA]  Optional second file

Options:
  -o, --output <OUTPUT>  Where to write
  -v, --verbose          Say more
  -q, --quiet            Say less
      --include <DIR>    Also look here
      --mode <MODE>      How to run [possible values: fast, safe]
  -l, --level <LEVEL>    An even level [default: 2]
      --key <KEY>        Key to sign with
      --cert <CERT>      Certificate
      --color <WHEN>     When to colour [possible values: auto, never]
  -h, --help             Show this help (more with '--help')
)");
}

// Possible values that have help text are listed one per line. Values without help, as for
// --color, stay in a bracketed line. "run --help" and "help run" must match exactly.
TEST(ArgsRender, LongHelpListsPossibleValuesWithTheirHelp) {
  const std::string expected = R"(Run a file

Usage: tool run [OPTIONS] <INPUT> [EXTRA]

Arguments:
  <INPUT>
          File to run

  [EXTRA]
          Optional second file

Options:
  -o, --output <OUTPUT>
          Where to write

  -v, --verbose
          Say more

  -q, --quiet
          Say less

      --include <DIR>
          Also look here

      --mode <MODE>
          How to run

          Possible values:
          - fast: Go fast
          - safe: Go carefully

  -l, --level <LEVEL>
          An even level

          [default: 2]

      --key <KEY>
          Key to sign with

      --cert <CERT>
          Certificate

      --color <WHEN>
          When to colour

          [possible values: auto, never]

  -h, --help
          Show this help (a summary with '-h')
)";
  EXPECT_EQ(text_of({"run", "--help"}), expected);
  EXPECT_EQ(text_of({"help", "run"}), expected);
}

// The version text is the name, the version and a newline. A group called without a subcommand
// prints the group's help.
TEST(ArgsRender, VersionAndMissingSubcommand) {
  EXPECT_EQ(text_of({"--version"}), "tool 1.2.3\n");
  EXPECT_EQ(text_of({"-V"}), "tool 1.2.3\n");
  EXPECT_EQ(text_of({"group"}), R"(Grouped commands

Usage: tool group <COMMAND>

Commands:
  list  List the group
  drop  Drop a member
  help  Show the help of this command or of one of its subcommands

Options:
  -h, --help  Show this help
)");
}

TEST(ArgsRender, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Every usage error ends with the usage of the command level where the problem was found, then a
  // pointer to --help.
  const std::string run_usage = "\nUsage: tool run [OPTIONS] <INPUT> [EXTRA]\n\nFor more information, try '--help'.\n";
  const std::string root_usage = "\nUsage: tool [COMMAND]\n\nFor more information, try '--help'.\n";
  // Tips appear only for close misspellings ("rum" but not "zzz"). A dashed word with no close
  // match instead gets the "--" tip. Invalid UTF-8 is shown with the replacement character, and
  // "help group nope" reports against the group's usage.
  const std::vector<Case> cases = {
      {{"rum"}, "error: unrecognized subcommand 'rum'\n\n  tip: a similar subcommand exists: 'run'\n" + root_usage},
      {{"zzz"}, "error: unrecognized subcommand 'zzz'\n" + root_usage},
      {{"run"}, "error: the following required arguments were not provided:\n  <INPUT>\n" + run_usage},
      {{"run", "a", "b", "c"}, "error: unexpected argument 'c' found\n" + run_usage},
      {{"run", "a", "--verbos"},
       "error: unexpected argument '--verbos' found\n\n"
       "  tip: a similar argument exists: '--verbose'\n" +
           run_usage},
      {{"run", "--zz"},
       "error: unexpected argument '--zz' found\n\n"
       "  tip: to pass '--zz' as a value, use '-- --zz'\n" +
           run_usage},
      {{"run", "a", "b", "-x"}, "error: unexpected argument '-x' found\n" + run_usage},
      {{"run", "a", "--output"},
       "error: a value is required for '--output <OUTPUT>' but none was supplied\n" + run_usage},
      {{"run", "a", "-o", "-x"},
       "error: a value is required for '--output <OUTPUT>' but none was supplied\n\n"
       "  tip: to pass '-x' as the value, use '--output=-x'\n" +
           run_usage},
      {{"run", "a", "--quiet=1"}, "error: unexpected value '1' for '--quiet': it takes no value\n" + run_usage},
      {{"run", "a", "--mode", "fst"},
       "error: invalid value 'fst' for '--mode <MODE>'\n  [possible values: fast, safe]\n\n"
       "  tip: a similar value exists: 'fast'\n" +
           run_usage},
      {{"run", "a", "-l", "7"}, "error: invalid value '7' for '--level <LEVEL>': expected an even digit\n" + run_usage},
      {{"run", "a", "-v", "-v"}, "error: the argument '--verbose' cannot be used multiple times\n" + run_usage},
      {{"run", "a", "--cert", "c"}, "error: the argument '--cert <CERT>' requires '--key <KEY>'\n" + run_usage},
      {{"run", "a", "-q", "--color", "never"},
       "error: the argument '--quiet' cannot be used with '--color <WHEN>'\n" + run_usage},
      {{"run", "a", "--color", "never", "-q"},
       "error: the argument '--color <WHEN>' cannot be used with '--quiet'\n" + run_usage},
      {{"run", "caf\xC3\xA9\xFF"}, "error: invalid UTF-8 in argument 'caf\xC3\xA9\xEF\xBF\xBD'\n" + run_usage},
      {{"help", "group", "nope"},
       "error: unrecognized subcommand 'nope'\n"
       "\nUsage: tool group <COMMAND>\n\nFor more information, try '--help'.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(text_of(c.args), c.expected);
  }
}

// make_usage_error has no parse position to go on, so it always attaches the root usage.
TEST(ArgsRender, ErrorsFoundAfterParsingCarryTheRootUsage) {
  const ArgsError error = make_usage_error(testing::tool_grammar(), ArgsErrorKind::missing_required,
                                           "something is missing", TextStyle::plain);
  EXPECT_EQ(error.kind, ArgsErrorKind::missing_required);
  EXPECT_EQ(error.exit_status(), 2);
  EXPECT_EQ(error.text,
            "error: something is missing\n"
            "\nUsage: tool [COMMAND]\n\nFor more information, try '--help'.\n");
}

// Styled text wraps headings in bold and underline and names in bold, using ANSI SGR codes, and
// resets after each one.
TEST(ArgsRender, StylesOnlyWhenAsked) {
  EXPECT_EQ(text_of({"group", "drop", "-h"}, TextStyle::styled),
            "Drop a member\n\n"
            "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mtool group drop\x1b[0m <MEMBER>\n\n"
            "\x1b[1m\x1b[4mArguments:\x1b[0m\n"
            "  <MEMBER>  Member to drop\n\n"
            "\x1b[1m\x1b[4mOptions:\x1b[0m\n"
            "  \x1b[1m-h\x1b[0m, \x1b[1m--help\x1b[0m  Show this help\n");
  EXPECT_EQ(text_of({"group", "drop"}, TextStyle::styled),
            "\x1b[1merror:\x1b[0m the following required arguments were not provided:\n"
            "  <MEMBER>\n\n"
            "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mtool group drop\x1b[0m <MEMBER>\n\n"
            "For more information, try '\x1b[1m--help\x1b[0m'.\n");
  // With the default plain style, neither help text nor error text may contain any ESC byte.
  for (const auto& args : std::vector<std::vector<std::string>>{{"-h"}, {"run", "--help"}, {"run"}}) {
    EXPECT_EQ(text_of(args).find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora::platform
