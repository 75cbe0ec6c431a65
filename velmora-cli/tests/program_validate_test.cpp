// velmora validate: the text and JSON reports of valid, invalid and
// unreadable documents, from files and from standard input.

#include <gtest/gtest.h>

#include "program_runner.hpp"

namespace velmora::cli::testing {
namespace {

// A single entry with a URL is valid and rates "minimal".
const std::string kMinimal =
    R"({"specVersion":"1.0","entries":[{"identifier":"urn:x:a","type":"text/plain","url":"https://example.com/a.txt"}]})";
// The host raises conformance to "discoverable", and the identifier "plain", which is not a URN,
// produces the one warning.
const std::string kWithHostAndWarning =
    R"({"specVersion":"1.0","host":{"displayName":"Example"},"entries":[{"identifier":"plain","type":"text/plain","url":"https://example.com/a.txt"}]})";
// The warnings block comes after the errors block when both are present, as the invalid case
// shows.
const std::string kWarningLines = "warnings:\n  - catalog.entries[0].identifier: identifier SHOULD be a URN or URI\n";

// Valid reports go to standard output with status 0, and invalid reports go to standard error with
// status 1. A run without input text gets empty standard input.
TEST(ProgramValidate, TextReports) {
  // The fixture's second entry lacks both url and data, and one identifier draws the same warning.
  const std::string invalid = case_file("validate/invalid.json");
  const std::vector<ProgramCase> cases = {
      {"valid, no host",
       {{"validate", "c.json"}, "", {{"c.json", kMinimal}}},
       "catalog is valid\nconformance: minimal\n",
       "",
       0},
      {"valid from standard input", {{"validate", "-"}, kMinimal}, "catalog is valid\nconformance: minimal\n", "", 0},
      {"valid with host and a warning",
       {{"validate", "-"}, kWithHostAndWarning},
       "catalog is valid\nconformance: discoverable\n" + kWarningLines,
       "",
       0},
      {"invalid with a warning",
       {{"validate", "c.json"}, "", {{"c.json", invalid}}},
       "",
       "catalog is invalid\nconformance: minimal\nerrors:\n  - catalog.entries[1]: entry must "
       "have exactly one of 'url' or 'data'\n" +
           kWarningLines,
       1},
      {"invalid without warnings",
       {{"validate", "-"}, R"({"specVersion":"1.0","entries":[{"identifier":"urn:x:a","type":"t"}]})"},
       "",
       "catalog is invalid\nconformance: minimal\nerrors:\n  - catalog.entries[0]: entry must "
       "have exactly one of 'url' or 'data'\n",
       1},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

// The JSON report always goes to standard output, even for unreadable input. Parse failures then
// give a null conformance level, one error with a null code, and the argument (a file name or "-")
// as its path.
TEST(ProgramValidate, JsonReports) {
  const std::string invalid = case_file("validate/invalid.json");
  const std::vector<ProgramCase> cases = {
      {"valid",
       {{"validate", "--json", "-"}, kMinimal},
       "{\n  \"conformanceLevel\": \"minimal\",\n  \"errors\": [],\n  \"valid\": true,\n  "
       "\"warnings\": []\n}\n",
       "",
       0},
      {"invalid",
       {{"validate", "c.json", "--json"}, "", {{"c.json", invalid}}},
       case_file("validate/invalid.report.json"),
       "",
       1},
      {"missing file",
       {{"validate", "--json", "missing.json"}},
       "{\n  \"conformanceLevel\": null,\n  \"errors\": [\n    {\n      \"code\": null,\n      "
       "\"message\": \"failed to parse input: I/O error: No such file or directory\",\n      "
       "\"path\": \"missing.json\"\n    }\n  ],\n  \"valid\": false,\n  \"warnings\": []\n}\n",
       "",
       1},
      {"empty standard input",
       {{"validate", "--json", "-"}},
       "{\n  \"conformanceLevel\": null,\n  \"errors\": [\n    {\n      \"code\": null,\n      "
       "\"message\": \"failed to parse input: JSON error: EOF while parsing a value at line 1 "
       "column 0\",\n      \"path\": \"-\"\n    }\n  ],\n  \"valid\": false,\n  \"warnings\": "
       "[]\n}\n",
       "",
       1},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

// Text parse failures go to standard error, with files quoted and "-" named "stdin".
TEST(ProgramValidate, ParseFailures) {
  const std::vector<ProgramCase> cases = {
      {"missing file",
       {{"validate", "missing.json"}},
       "",
       "failed to parse 'missing.json': I/O error: No such file or directory\n",
       1},
      {"empty standard input",
       {{"validate", "-"}},
       "",
       "failed to parse stdin: JSON error: EOF while parsing a value at line 1 column 0\n",
       1},
      {"two documents on standard input",
       {{"validate", "-"}, kMinimal + "\n" + kMinimal},
       "",
       "failed to parse stdin: JSON error: trailing characters at line 2 column 1\n",
       1},
      {"file not UTF-8",
       {{"validate", "c.json"}, "", {{"c.json", "\xef\xbb\xbf{}\xc0"}}},
       "",
       "failed to parse 'c.json': I/O error: file is not valid UTF-8 (invalid byte at offset "
       "5)\n",
       1},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

// The same run is reused; between the two cases only the output target changes and `--json` is
// added, so write failures are shown to be reported on standard error with status 1 for both
// report formats.
TEST(ProgramValidate, ReportToAClosedPipe) {
  ProgramRun run{{"validate", "-"}, kWithHostAndWarning};
  run.stdout_to = StdoutTo::closed_pipe;
  expect_case({"closed pipe", run, "", "failed to write CLI output: Broken pipe\n", 1});
  run.stdout_to = StdoutTo::full_device;
  run.args = {"validate", "--json", "-"};
  expect_case({"full device", run, "", "failed to write CLI output: No space left on device\n", 1});
}

}  // namespace
}  // namespace velmora::cli::testing
