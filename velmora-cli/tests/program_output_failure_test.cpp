// Writes that fail: a reader that went away and a full device end the run
// with "failed to write CLI output: " and status 1.

#include <gtest/gtest.h>

#include "program_runner.hpp"

namespace velmora::cli::testing {
namespace {

ProgramRun to(StdoutTo where, std::vector<std::string> args, std::string input = {}) {
  ProgramRun run{std::move(args), std::move(input)};
  run.stdout_to = where;
  return run;
}

TEST(ProgramOutputFailure, FailedWritesToStandardOutput) {
  const std::string catalog = case_file("format/compact.json");
  const std::vector<ProgramCase> cases = {
      {"version to a closed pipe", to(StdoutTo::closed_pipe, {"--version"}), "",
       "failed to write CLI output: Broken pipe\n", 1},
      {"version to a full device", to(StdoutTo::full_device, {"--version"}), "",
       "failed to write CLI output: No space left on device\n", 1},
      {"help to a full device", to(StdoutTo::full_device, {"-h"}), "",
       "failed to write CLI output: No space left on device\n", 1},
      {"short help without a subcommand to a closed pipe", to(StdoutTo::closed_pipe, {}), "",
       "failed to write CLI output: Broken pipe\n", 1},
      {"format to a closed pipe", to(StdoutTo::closed_pipe, {"format", "-"}, catalog), "",
       "failed to write CLI output: JSON error: Broken pipe\n", 1},
      {"format to a full device", to(StdoutTo::full_device, {"format", "-"}, catalog), "",
       "failed to write CLI output: JSON error: No space left on device\n", 1},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

TEST(ProgramOutputFailure, MessagesOnStandardErrorAreUnaffectedByStandardOutput) {
  const std::vector<ProgramCase> cases = {
      {"usage error", to(StdoutTo::closed_pipe, {"--bogus"}), "",
       "error: unexpected argument '--bogus' found\n\nUsage: velmora [COMMAND]\n\nFor more "
       "information, try '--help'.\n",
       2},
      {"parse failure", to(StdoutTo::full_device, {"format", "-"}, "[]"), "",
       "failed to parse stdin: JSON error: invalid type: sequence, expected struct Velmora at "
       "line 1 column 1\n",
       1},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

TEST(ProgramOutputFailure, AFailedWriteToStandardErrorEndsWithStatusOne) {
  ProgramRun run{{"--bogus"}};
  run.stderr_to_full_device = true;
  const ProgramResult result = run_program(run);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 1);
}

TEST(ProgramOutputFailure, ALargeDocumentStopsAtItsFirstFailedWrite) {
  // Big enough that the writer hands over parts while it writes.
  std::string catalog = "{\"entries\":[";
  for (int i = 0; i < 20000; ++i) {
    if (i != 0) catalog += ",";
    catalog += R"({"identifier":"urn:velmora:example.com:)" + std::to_string(i) +
               R"(","type":"text/plain","url":"https://example.com/a"})";
  }
  catalog += "]}";
  ProgramRun run = to(StdoutTo::closed_pipe, {"format", "big.json"});
  run.files = {{"big.json", catalog}};
  const ProgramResult big = run_program(run);
  EXPECT_EQ(big.err, "failed to write CLI output: JSON error: Broken pipe\n");
  EXPECT_EQ(big.status, 1);
}

}  // namespace
}  // namespace velmora::cli::testing
