// Binding parse results that disagree with the command records.

#include <gtest/gtest.h>

#include "velmora/cli/binding.hpp"
#include "velmora/cli/grammar.hpp"

namespace velmora::cli {
namespace {

using platform::ArgMatches;

// Builds a parent result whose only content is the named subcommand, so tests can nest results
// such as oci, then push.
ArgMatches with_subcommand(std::string name, ArgMatches sub) {
  ArgMatches matches;
  matches.set_subcommand(std::move(name), std::move(sub));
  return matches;
}

// A push result carrying every argument the binding requires; tests remove one with take_flag or
// take_value to build a missing-argument case.
ArgMatches push_matches() {
  ArgMatches push;
  push.set_values("path", {"c.json"});
  push.set_values("tag", {"latest"});
  push.set_values("target", {"reg/team/catalog"});
  push.set_flag("plain_http", false);
  push.set_flag("insecure", false);
  return push;
}

TEST(CliBinding, NoSubcommandIsNoCommand) {
  ArgMatches none;
  auto cli = cli_from_matches(none);
  ASSERT_TRUE(cli);
  EXPECT_FALSE(cli->command);

  // A subcommand name that no command record knows also binds to no command rather than to an
  // error.
  ArgMatches unknown = with_subcommand("help", ArgMatches{});
  cli = cli_from_matches(unknown);
  ASSERT_TRUE(cli);
  EXPECT_FALSE(cli->command);
}

TEST(CliBinding, FailuresNameWhatIsMissing) {
  struct Case {
    const char* what;
    ArgMatches matches;
    BindErrorKind kind;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"oci without subcommand", with_subcommand("oci", ArgMatches{}), BindErrorKind::missing_subcommand,
                   "a subcommand is required but one was not provided"});
  cases.push_back({"unknown oci subcommand", with_subcommand("oci", with_subcommand("frobnicate", ArgMatches{})),
                   BindErrorKind::invalid_subcommand, "the subcommand 'frobnicate' wasn't recognized"});
  {
    ArgMatches push = push_matches();
    // Removing the flag, rather than setting it false, is what makes it missing; the message names
    // the argument id plain_http.
    push.take_flag("plain_http");
    cases.push_back({"push without plain_http", with_subcommand("oci", with_subcommand("push", std::move(push))),
                     BindErrorKind::missing_required, "the following required argument was not provided: plain_http"});
  }
  {
    ArgMatches push = push_matches();
    push.take_value("tag");
    cases.push_back({"push without tag", with_subcommand("oci", with_subcommand("push", std::move(push))),
                     BindErrorKind::missing_required, "the following required argument was not provided: tag"});
  }
  {
    // keyword, regex and json are given but limit is not, so limit is the argument reported
    // missing.
    ArgMatches search;
    search.set_values("keyword", {"k"});
    search.set_flag("regex", false);
    search.set_flag("json", false);
    cases.push_back({"search without limit", with_subcommand("search", std::move(search)),
                     BindErrorKind::missing_required, "the following required argument was not provided: limit"});
  }
  {
    ArgMatches show;
    show.set_values("identifier", {"id"});
    cases.push_back({"show without json", with_subcommand("show", std::move(show)), BindErrorKind::missing_required,
                     "the following required argument was not provided: json"});
  }
  cases.push_back({"validate without anything", with_subcommand("validate", ArgMatches{}),
                   BindErrorKind::missing_required, "the following required argument was not provided: path"});
  cases.push_back({"catalog list without json", with_subcommand("catalog", with_subcommand("list", ArgMatches{})),
                   BindErrorKind::missing_required, "the following required argument was not provided: json"});

  // Each case must fail, and both the error kind and its rendered text must match.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cli = cli_from_matches(c.matches);
    ASSERT_FALSE(cli);
    EXPECT_EQ(cli.error().kind, c.kind);
    EXPECT_EQ(cli.error().text(), c.text);
  }
}

TEST(CliBinding, CommandsNeedASubcommand) {
  ArgMatches none;
  // Where cli_from_matches gives no command for an empty result, commands_from_matches fails with
  // missing_subcommand.
  auto command = commands_from_matches(none);
  ASSERT_FALSE(command);
  EXPECT_EQ(command.error().kind, BindErrorKind::missing_subcommand);
}

TEST(CliBinding, BindsAHandBuiltResult) {
  ArgMatches matches = with_subcommand("oci", with_subcommand("push", push_matches()));
  auto cli = cli_from_matches(matches);
  ASSERT_TRUE(cli);
  PublishArgs publish;
  publish.path = "c.json";
  // The expected value is built by hand and compared with Cli's operator==, so any field the
  // binding fills differently fails the test.
  const OciCommand::Push push{publish, "reg/team/catalog", std::nullopt, false, false};
  EXPECT_TRUE(*cli == Cli{Command{Command::Oci{OciCommand{push}}}});
}

TEST(CliBinding, ErrorsRenderWithTheProgramUsage) {
  const platform::ArgsError error =
      platform::make_usage_error(build_cli_command(), platform::ArgsErrorKind::missing_subcommand,
                                 BindError{BindErrorKind::missing_subcommand, {}}.text(), platform::TextStyle::plain);
  // A usage error exits with status 2; the plain style keeps terminal escapes out of the text
  // compared below.
  EXPECT_EQ(error.exit_status(), 2);
  EXPECT_EQ(error.text,
            "error: a subcommand is required but one was not provided\n\n"
            "Usage: velmora [COMMAND]\n\nFor more information, try '--help'.\n");
}

}  // namespace
}  // namespace velmora::cli
