// The program's answers that do not depend on a command's work: help,
// version and usage errors.

#include <gtest/gtest.h>

#include "program_runner.hpp"

namespace velmora::cli::testing {
namespace {

// Reads the expected help text from golden/help under the test folder; for example,
// "velmora.short" reads golden/help/velmora.short.txt.
std::string golden_help(const std::string& name) {
  return read_file(std::string(VELMORA_TEST_DIR) + "/golden/help/" + name + ".txt");
}

TEST(ProgramDispatch, HelpVersionAndUsageErrors) {
  const std::string short_help = golden_help("velmora.short");
  // Follows the error line of an unrecognized subcommand on standard error.
  const std::string usage_footer = "\nUsage: velmora [COMMAND]\n\nFor more information, try '--help'.\n";
  // Each case gives a name, arguments, expected standard output, standard error and status. A bare
  // run prints the short help plus one blank line and exits 0. Oci or catalog without a command
  // print their short help to standard error and exit 2.
  const std::vector<ProgramCase> cases = {
      {"no subcommand", {{}}, short_help + "\n", "", 0},
      {"version", {{"--version"}}, "velmora 0.4.0\n", "", 0},
      {"short version", {{"-V"}}, "velmora 0.4.0\n", "", 0},
      {"short help", {{"-h"}}, short_help, "", 0},
      {"long help", {{"--help"}}, golden_help("velmora.long"), "", 0},
      {"help subcommand", {{"help"}}, golden_help("velmora.long"), "", 0},
      {"help of a command", {{"format", "--help"}}, golden_help("velmora-format.long"), "", 0},
      {"unknown subcommand", {{"bogus"}}, "", "error: unrecognized subcommand 'bogus'\n" + usage_footer, 2},
      {"oci alone", {{"oci"}}, "", golden_help("velmora-oci.short"), 2},
      {"catalog alone", {{"catalog"}}, "", golden_help("velmora-catalog.short"), 2},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

TEST(ProgramDispatch, UsageErrorsGoToStandardErrorWithStatusTwo) {
  // Covers an unknown flag, missing, extra or trailing arguments, and flag values that do not
  // parse.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--bogus"},
                                             {"format"},
                                             {"format", "a", "b"},
                                             {"validate", "--json=yes", "x"},
                                             {"verify", "x", "--did-document"},
                                             {"search", "k", "--limit", "many"}}) {
    // Names each failing case by its first argument.
    SCOPED_TRACE(args.front());
    const ProgramResult result = run_program({args});
    // Each usage error leaves standard output empty, writes one "error: " message ending in a
    // newline, and exits 2.
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("error: ")) << result.err;
    EXPECT_TRUE(result.err.ends_with("\n"));
    EXPECT_EQ(result.status, 2);
  }
}

}  // namespace
}  // namespace velmora::cli::testing
