// Matching command lines against a grammar: values, subcommands, requests
// and the kinds of usage errors.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "args_test_grammar.hpp"
#include "velmora/platform/args.hpp"

namespace velmora::platform {
namespace {

// Plain style keeps escape codes out of the error text printed by failed assertions.
std::expected<ArgMatches, ArgsError> parse(std::vector<std::string> args) {
  return parse_args(testing::tool_grammar(), args, TextStyle::plain);
}

// The values of `run` that a case checks: id -> values ("true"/"false" for flags).
using Values = std::map<std::string, std::vector<std::string>>;

// Takes the run subcommand out of `root` and reads a fixed list of ids. Ids with no values are
// left out, so each expected map lists only what was set. Taking removes an entry, so a second
// call on the same matches would find nothing.
Values run_values(ArgMatches& root) {
  auto sub = root.take_subcommand();
  EXPECT_TRUE(sub && sub->name == "run");
  Values values;
  if (!sub) return values;
  for (const char* id : {"input", "extra", "output", "include", "mode", "level", "key", "cert", "color"}) {
    std::vector<std::string> taken = sub->matches.take_values(id);
    if (!taken.empty()) values[id] = taken;
  }
  for (const char* id : {"verbose", "quiet"}) {
    // A flag the parser recorded as absent still appears, as "false".
    if (auto flag = sub->matches.take_flag(id)) values[id] = {*flag ? "true" : "false"};
  }
  return values;
}

struct ValueCase {
  std::vector<std::string> args;
  Values expected;
};

TEST(ArgsParser, BindsValuesOfEveryForm) {
  // Every successful run carries these entries: the level default of 2, and both flags stored as
  // false when they are not given.
  const Values base{{"level", {"2"}}, {"verbose", {"false"}}, {"quiet", {"false"}}};
  // A case's own entries replace those of base, so a case that sets "level" overrides the default.
  const auto with = [&](Values extra) {
    Values values = base;
    for (auto& [id, v] : extra) values[id] = v;
    return values;
  };
  // The cases cover "-" as a value, splitting only at the first '=', an empty value after '=',
  // attached short values, bundled short flags ("-vo out"), "--" ending option parsing, repeated
  // and comma-separated lists, and a non-ASCII UTF-8 positional.
  const std::vector<ValueCase> cases = {
      {{"run", "in"}, with({{"input", {"in"}}})},
      {{"run", "-"}, with({{"input", {"-"}}})},
      {{"run", "in", "-o", "-"}, with({{"input", {"in"}}, {"output", {"-"}}})},
      {{"run", "in", "--output=x=y"}, with({{"input", {"in"}}, {"output", {"x=y"}}})},
      {{"run", "in", "--output="}, with({{"input", {"in"}}, {"output", {""}}})},
      {{"run", "in", "-ofile"}, with({{"input", {"in"}}, {"output", {"file"}}})},
      {{"run", "in", "-o=file"}, with({{"input", {"in"}}, {"output", {"file"}}})},
      {{"run", "-vo", "out", "in"}, with({{"input", {"in"}}, {"output", {"out"}}, {"verbose", {"true"}}})},
      {{"run", "--", "-in", "--output"}, with({{"input", {"-in"}}, {"extra", {"--output"}}})},
      {{"run", "in", "--include", "a", "--include=b"}, with({{"input", {"in"}}, {"include", {"a", "b"}}})},
      {{"run", "in", "--mode", "safe,fast", "--mode", "safe"},
       with({{"input", {"in"}}, {"mode", {"safe", "fast", "safe"}}})},
      {{"run", "in", "-l", "8"}, with({{"input", {"in"}}, {"level", {"8"}}})},
      {{"run", "in", "--key", "k", "--cert", "c"}, with({{"input", {"in"}}, {"key", {"k"}}, {"cert", {"c"}}})},
      {{"run", "in", "extra"}, with({{"input", {"in"}}, {"extra", {"extra"}}})},
      {{"run", "caf\xC3\xA9"}, with({{"input", {"caf\xC3\xA9"}}})},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto matches = parse(c.args);
    // ASSERT ends the test at the first case that fails to parse, and shows the parser's error
    // text.
    ASSERT_TRUE(matches) << matches.error().text;
    EXPECT_EQ(run_values(*matches), c.expected);
  }
}

// An empty line parses with no subcommand. Nested subcommands are reached by taking each level in
// turn. The final take at the root returns nothing, because the first take removed it.
TEST(ArgsParser, NestedSubcommandsAndEmptyLine) {
  auto empty = parse({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->subcommand_name(), nullptr);

  auto drop = parse({"group", "drop", "m1"});
  ASSERT_TRUE(drop) << drop.error().text;
  auto group = drop->take_subcommand();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->name, "group");
  auto leaf = group->matches.take_subcommand();
  ASSERT_TRUE(leaf);
  EXPECT_EQ(leaf->name, "drop");
  EXPECT_EQ(leaf->matches.take_value("member"), "m1");
  EXPECT_FALSE(drop->take_subcommand());
}

struct ErrorCase {
  std::vector<std::string> args;
  ArgsErrorKind kind;
};

// Help and version requests come back as errors with exit status 0; every other kind has status 2.
// The cases show these rules: "--version" is known only at the root; a "--" before "run" makes it
// a positional the root refuses; a dashed word after "-o" is not taken as its value; "-v" inside a
// bundle conflicts with a later "--verbose".
TEST(ArgsParser, ReportsEachKindOfProblem) {
  using K = ArgsErrorKind;
  const std::vector<ErrorCase> cases = {
      {{"-h"}, K::help_requested},
      {{"--help"}, K::help_requested},
      {{"run", "in", "-vh"}, K::help_requested},
      {{"help"}, K::help_requested},
      {{"help", "group", "drop"}, K::help_requested},
      {{"group", "help", "drop"}, K::help_requested},
      {{"-V"}, K::version_requested},
      {{"--version"}, K::version_requested},
      {{"run", "--version"}, K::unknown_argument},
      {{"group"}, K::missing_subcommand_help},
      {{"group", "nope"}, K::unknown_subcommand},
      {{"help", "nope"}, K::unknown_subcommand},
      {{"ru"}, K::unknown_subcommand},
      {{"Run"}, K::unknown_subcommand},
      {{"--", "run"}, K::unknown_argument},
      {{"run"}, K::missing_required},
      {{"run", "a", "b", "c"}, K::unknown_argument},
      {{"run", "in", "--nope"}, K::unknown_argument},
      {{"run", "in", "-x"}, K::unknown_argument},
      {{"run", "in", "-o"}, K::missing_value},
      {{"run", "in", "-o", "--verbose"}, K::missing_value},
      {{"run", "in", "--verbose=yes"}, K::unexpected_value},
      {{"run", "in", "-v=yes"}, K::unexpected_value},
      {{"run", "in", "--mode", "fast,"}, K::invalid_value},
      {{"run", "in", "--mode", "FAST"}, K::invalid_value},
      {{"run", "in", "--level", "3"}, K::invalid_value},
      {{"run", "in", "-v", "--verbose"}, K::repeated_argument},
      {{"run", "in", "-o", "a", "-o", "b"}, K::repeated_argument},
      {{"run", "in", "--cert", "c"}, K::missing_requirement},
      {{"run", "in", "--color", "auto", "-q"}, K::argument_conflict},
      {{"run", "in", "-q", "--color", "auto"}, K::argument_conflict},
      {{"run", "\xFF"}, K::invalid_utf8},
      {{"run", "in", "-o", "\xC0\xAF"}, K::invalid_utf8},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto matches = parse(c.args);
    ASSERT_FALSE(matches);
    EXPECT_EQ(matches.error().kind, c.kind) << matches.error().text;
    // The expected status is derived from the kind, so a kind that maps to the wrong status fails
    // here even when the kind itself is right.
    EXPECT_EQ(matches.error().exit_status(), c.kind == K::help_requested || c.kind == K::version_requested ? 0 : 2);
  }
}

// Taking an id as the wrong type returns nullopt and leaves the entry in place. Taking it as the
// right type removes it, so a repeat take returns nullopt.
TEST(ArgsMatches, TakingRemovesTheValue) {
  ArgMatches matches;
  matches.set_values("list", {"a", "b"});
  matches.set_flag("flag", true);
  EXPECT_EQ(matches.take_value("flag"), std::nullopt);
  EXPECT_EQ(matches.take_flag("list"), std::nullopt);
  EXPECT_EQ(matches.take_values("list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(matches.contains("list"));
  EXPECT_EQ(matches.take_flag("flag"), true);
  EXPECT_EQ(matches.take_flag("flag"), std::nullopt);
}

}  // namespace
}  // namespace velmora::platform
