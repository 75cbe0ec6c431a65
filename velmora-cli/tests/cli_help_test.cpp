// The short and long help of every velmora command, compared whole with the
// files in golden/help. Run with VELMORA_UPDATE_GOLDEN=1 to rewrite them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "velmora/cli/parse_cli.hpp"

namespace velmora::cli {
namespace {

// Asks for the help of every velmora command path in all_commands with -h and with --help, and
// compares the text the parser returns as its error with a golden file named after the command's
// words. The empty entry stands for bare velmora. When VELMORA_UPDATE_GOLDEN is set, expect_golden
// writes the text instead of comparing, so that run rewrites every file and passes. Further tests
// check that `velmora help <command>` and `velmora <group> help <sub>` give the same long help.
// They also check that -V and --version are requests with status 0, that a bare group prints its
// short help with status 2, and that escape sequences appear only when a styled TextStyle is
// requested.
const std::vector<std::vector<std::string>> all_commands = {
    {},
    {"validate"},
    {"verify"},
    {"format"},
    {"oci"},
    {"oci", "pack"},
    {"oci", "unpack"},
    {"oci", "export-layout"},
    {"oci", "unpack-layout"},
    {"oci", "push"},
    {"oci", "add"},
    {"oci", "search"},
    {"oci", "show"},
    {"oci", "pull"},
    {"catalog"},
    {"catalog", "add"},
    {"catalog", "list"},
    {"catalog", "remove"},
    {"catalog", "update"},
    {"search"},
    {"show"},
    {"pull"},
    {"help"},
};

std::string golden_path(const std::vector<std::string>& command, std::string_view length) {
  std::string name = "velmora";
  for (const std::string& word : command) name += "-" + word;
  // For {"oci","push"} and "short" this ends in golden/help/velmora-oci-push.short.txt; the empty
  // command gives velmora.short.txt.
  return std::string(VELMORA_TEST_DIR) + "/golden/help/" + name + "." + std::string(length) + ".txt";
}

std::string read_file(const std::string& path) {
  // A path that cannot be opened gives nothing to copy, so read_file returns an empty string and
  // the comparison fails on the text rather than crashing.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text that velmora prints for `args`, and whether it is a request.
platform::ArgsError outcome_of(std::vector<std::string> args) {
  // parse_cli_args takes the whole argv, so the program name must come first.
  args.insert(args.begin(), "velmora");
  ParseOutcome outcome = parse_cli_args(args);
  EXPECT_FALSE(outcome) << "parsed without a request";
  // A successful parse has already failed the expectation above; returning an empty ArgsError lets
  // callers still read kind and text.
  return outcome ? platform::ArgsError{} : outcome.error();
}

void expect_golden(const std::string& text, const std::string& path) {
  if (std::getenv("VELMORA_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, read_file(path)) << "golden file " << path;
}

TEST(CliHelp, EveryCommandMatchesItsGoldenHelp) {
  for (const auto& command : all_commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    std::vector<std::string> short_args = command;
    short_args.push_back("-h");
    const platform::ArgsError short_help = outcome_of(short_args);
    EXPECT_EQ(short_help.kind, platform::ArgsErrorKind::help_requested);
    expect_golden(short_help.text, golden_path(command, "short"));

    std::vector<std::string> long_args = command;
    long_args.push_back("--help");
    const platform::ArgsError long_help = outcome_of(long_args);
    EXPECT_EQ(long_help.kind, platform::ArgsErrorKind::help_requested);
    expect_golden(long_help.text, golden_path(command, "long"));
  }
}

TEST(CliHelp, HelpSubcommandShowsTheLongHelp) {
  for (const auto& command : all_commands) {
    // Bare velmora and help itself have no `help <command>` form here; `velmora help` is checked
    // once after the loop against the top-level long help.
    if (command.empty() || command == std::vector<std::string>{"help"}) continue;
    SCOPED_TRACE(::testing::PrintToString(command));
    std::vector<std::string> args = {"help"};
    args.insert(args.end(), command.begin(), command.end());
    EXPECT_EQ(outcome_of(args).text, read_file(golden_path(command, "long")));
    if (command.size() == 2) {
      // `velmora oci help push` as well as `velmora help oci push`.
      EXPECT_EQ(outcome_of({command[0], "help", command[1]}).text, read_file(golden_path(command, "long")));
    }
  }
  EXPECT_EQ(outcome_of({"help"}).text, read_file(golden_path({}, "long")));
}

TEST(CliHelp, VersionAndBareGroups) {
  for (const char* flag : {"-V", "--version"}) {
    const platform::ArgsError version = outcome_of({flag});
    EXPECT_EQ(version.kind, platform::ArgsErrorKind::version_requested);
    EXPECT_EQ(version.exit_status(), 0);
    EXPECT_EQ(version.text, "velmora 0.4.0\n");
  }
  for (const char* group : {"oci", "catalog"}) {
    const platform::ArgsError shown = outcome_of({group});
    EXPECT_EQ(shown.kind, platform::ArgsErrorKind::missing_subcommand_help);
    // A bare group is an error, not a request, even though its text is the group's short help:
    // is_request is false and the status is 2.
    EXPECT_FALSE(shown.is_request());
    EXPECT_EQ(shown.exit_status(), 2);
    EXPECT_EQ(shown.text, read_file(golden_path({group}, "short")));
  }
  EXPECT_EQ(cli_short_help(), read_file(golden_path({}, "short")));
}

TEST(CliHelp, PlainUnlessStyled) {
  const std::vector<std::string> args = {"velmora", "oci", "push", "-h"};
  ParseOutcome styled = parse_cli_args(args, platform::TextStyle::styled);
  ASSERT_FALSE(styled);
  EXPECT_NE(styled.error().text.find("\x1b[1m"), std::string::npos);
  // Golden files are written from the plain style, so they contain no ESC byte at all.
  EXPECT_EQ(read_file(golden_path({"oci", "push"}, "short")).find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace velmora::cli
