// Any command line ends in a parse result or in a finished text to print.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "velmora/cli/parse_cli.hpp"

namespace velmora::cli {
namespace {

// Builds 3000 command lines of zero to seven words each, drawn from command names, options,
// values, empty words and malformed or non-ASCII UTF-8. The seed is fixed, so every run sees the
// same lines. Each line must either parse, or produce an error text that is not empty and ends in
// a newline, ready to print as it is.
TEST(CliRobustness, EveryCommandLineGetsAnAnswer) {
  const std::vector<std::string> words = {
      "validate",
      "verify",
      "format",
      "oci",
      "catalog",
      "search",
      "show",
      "pull",
      "help",
      "pack",
      "push",
      "export-layout",
      "add",
      "list",
      "-",
      "--",
      "-h",
      "--help",
      "-V",
      "--json",
      "-j",
      "-jr",
      "-n",
      "--limit=",
      "+3",
      "-o",
      "-s",
      "--scope",
      "--tag",
      "--cosign-key",
      "--sigstore-services",
      "tlog,tsa",
      ",",
      "--signing-config",
      "--did-document",
      "x=y",
      "--ref-name",
      "-r",
      "--plain-http",
      "file.json",
      "",
      "\xFF",
      "caf\xC3\xA9",
      "-\xC3\xA9",
      "--\xC3\xA9=1",
      "==",
      "-=",
      "--=",
  };
  std::mt19937 random(20240601);
  std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
  std::uniform_int_distribution<int> length(0, 7);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::string> args = {"velmora"};
    for (int i = length(random); i > 0; --i) args.push_back(words[pick(random)]);
    SCOPED_TRACE(::testing::PrintToString(args));
    const ParseOutcome outcome = parse_cli_args(args);
    if (outcome) continue;
    // ASSERT ends the round here, so back() below is never called on an empty string.
    ASSERT_FALSE(outcome.error().text.empty());
    EXPECT_EQ(outcome.error().text.back(), '\n');
  }
}

}  // namespace
}  // namespace velmora::cli
