// The texts of command errors and how a command's result becomes the exit
// status and the "error: " line.

#include "velmora/cli/cli_error.hpp"

#include <gtest/gtest.h>

namespace velmora::cli {
namespace {

// Checks that each CliError constructor produces the expected text, and that report_command_result
// maps a success to exit status 0 with no output and a failure to status 1 with one "error: " line
// on the error stream only. An io error shows the system's message for its errno. A json error
// adds its line and column, and an http error shows only the name of its kind. Streams bundles an
// empty input with two string sinks so a test can read back what was written. The last test uses a
// sink whose every write fails and expects that IoError back instead of a status.
TEST(CliError, Texts) {
  const std::vector<std::pair<CliError, std::string>> cases = {
      {CliError::catalog_not_found("main"), "catalog not found: main"},
      {CliError::entry_not_found("urn:x"), "entry not found: urn:x"},
      {CliError::cache_dir("'/x' is not a folder"), "cache directory error: '/x' is not a folder"},
      {CliError::message("Use `velmora catalog list`."), "Use `velmora catalog list`."},
      {CliError::io(platform::IoError::from_errno(ENOENT)), "No such file or directory"},
      {CliError::json(model::JsonError{"expected value", 2, 3}), "expected value at line 2 column 3"},
      {CliError::http(platform::HttpError{platform::HttpErrorKind::Timeout, "", "https://x"}),
       std::string(to_string(platform::HttpErrorKind::Timeout))},
      {CliError::regex("missing ): a(b"), "missing ): a(b"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
}

struct Streams {
  platform::MemoryInputStream input{""};
  std::string out, err;
  platform::StringSink output{out};
  platform::StringSink error{err};
  CommandStreams streams() { return {input, output, error}; }
};

TEST(CliError, ReportCommandResult) {
  Streams ok;
  EXPECT_EQ(report_command_result({}, ok.streams()), 0);
  EXPECT_EQ(ok.out + ok.err, "");

  Streams failed;
  EXPECT_EQ(report_command_result(std::unexpected(CliError::catalog_not_found("main")), failed.streams()), 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "error: catalog not found: main\n");
}

TEST(CliError, ReportCommandResultPassesOnAFailedWrite) {
  struct FullSink final : platform::OutputSink {
    std::expected<void, platform::IoError> write_all(std::string_view) override {
      return std::unexpected(platform::IoError::from_errno(ENOSPC));
    }
  } full;
  platform::MemoryInputStream input("");
  std::string out;
  platform::StringSink output(out);
  const RunOutcome outcome =
      report_command_result(std::unexpected(CliError::catalog_not_found("main")), {input, output, full});
  // A failed write of the error line takes the place of the exit status: the outcome holds the
  // IoError, still carrying ENOSPC.
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code, ENOSPC);
}

}  // namespace
}  // namespace velmora::cli
