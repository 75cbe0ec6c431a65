// Command lines of velmora mapped to the bound records, or to the kind of
// request or usage error that the parser reports instead.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "velmora/cli/grammar.hpp"
#include "velmora/cli/parse_cli.hpp"

namespace velmora::cli {
namespace {

using platform::ArgsErrorKind;
using S = SigstoreService;

// Feeds command lines to parse_cli_args with "velmora" put in front, and checks three things.
// Every accepted line must bind to exactly the Cli record built by hand. Every refused line must
// report the expected ArgsErrorKind. The printed usage errors must match word for word. Small
// builders wrap a command in its nested Cli variants and fill PublishArgs and SearchArgs with
// defaults, so each table row states only what its line changes. A last test reads texts straight
// from the grammar that build_cli_command returns.
ParseOutcome parse(std::vector<std::string> args) {
  args.insert(args.begin(), "velmora");
  return parse_cli_args(args);
}

Cli cli(Command command) { return Cli{std::move(command)}; }
// This overload takes the Pack record itself, so a row can write oci(OciCommand::Pack{...})
// without wrapping it in OciCommand.
Cli oci(OciCommand::Pack v) { return cli(Command{Command::Oci{OciCommand{std::move(v)}}}); }
Cli oci(OciCommand command) { return cli(Command{Command::Oci{std::move(command)}}); }
Cli catalog(CatalogCommand command) { return cli(Command{Command::Catalog{std::move(command)}}); }

// Only the path is set; every other field keeps its default, which is what the parser produces
// when the matching option is absent.
PublishArgs publish(std::string path) {
  PublishArgs args;
  args.path = std::move(path);
  return args;
}

// The key "k" comes with the services because the parser refuses --sigstore-services without
// --cosign-key, as the missing_requirement rows below show.
PublishArgs publish_with_key(std::string path, std::vector<S> services) {
  PublishArgs args = publish(std::move(path));
  args.cosign_key = "k";
  args.sigstore_services = std::move(services);
  return args;
}

// The parameter order is not the record's: SearchArgs is built as keyword, regex, limit, json. The
// default limit of 50 matches default_limit_text.
SearchArgs search(std::string keyword, std::uint64_t limit = 50, bool regex = false, bool json = false) {
  return SearchArgs{std::move(keyword), regex, limit, json};
}

struct ParsedCase {
  std::vector<std::string> args;
  Cli expected;
};

TEST(CliParse, BindsEveryCommand) {
  // The largest uint64 value; --limit must accept it in full, while one more is refused below.
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  PublishArgs full = publish("-");
  full.tag = "v1";
  full.cosign_key = "key.pem";
  full.cosign_public_key = "pub.pem";
  full.sigstore_services = {S::Tlog, S::Tsa};
  // A signing config is allowed with a key, but, as the conflict rows below show, not together
  // with --sigstore-services.
  PublishArgs with_config = publish("c.json");
  with_config.cosign_key = "k";
  with_config.signing_config = "cfg.json";

  // An empty line parses to a default Cli. --opt=value equals --opt value, and -- turns a dash-led
  // word into a path. Short flags cluster as in -rj, and a short option can take an attached value
  // as in -n0. --limit accepts a leading +. Repeated --sigstore-services lists append in order and
  // keep duplicates, so tsa then tlog gives {Tsa, Tlog} and tlog,tlog gives {Tlog, Tlog}.
  const std::vector<ParsedCase> cases = {
      {{}, Cli{}},
      {{"validate", "cat.json"}, cli({Command::Validate{"cat.json", false}})},
      {{"validate", "-", "--json"}, cli({Command::Validate{"-", true}})},
      {{"validate", "--json", "--", "-odd"}, cli({Command::Validate{"-odd", true}})},
      {{"verify", "c.json"}, cli({Command::Verify{"c.json", false, {}, false, false}})},
      {{"verify", "c.json", "--did-document", "D1=F1", "--did-document=D2=F2", "--offline", "--strict", "--json"},
       cli({Command::Verify{"c.json", true, {"D1=F1", "D2=F2"}, true, true}})},
      {{"format", "-"}, cli({Command::Format{"-"}})},
      {{"oci", "pack", "-"}, oci(OciCommand::Pack{"-"})},
      {{"oci", "unpack", "set.json"}, oci(OciCommand{OciCommand::Unpack{"set.json"}})},
      {{"oci", "export-layout", "c.json", "out"}, oci(OciCommand{OciCommand::ExportLayout{publish("c.json"), "out"}})},
      {{"oci", "export-layout", "-", "out", "--tag", "v1", "--cosign-key", "key.pem", "--cosign-public-key=pub.pem",
        "--sigstore-services", "tlog,tsa"},
       oci(OciCommand{OciCommand::ExportLayout{full, "out"}})},
      {{"oci", "export-layout", "c.json", "out", "--cosign-key", "k", "--sigstore-services", "tsa",
        "--sigstore-services", "tlog"},
       oci(OciCommand{OciCommand::ExportLayout{publish_with_key("c.json", {S::Tsa, S::Tlog}), "out"}})},
      {{"oci", "export-layout", "c.json", "out", "--cosign-key", "k", "--sigstore-services", "tlog,tlog"},
       oci(OciCommand{OciCommand::ExportLayout{publish_with_key("c.json", {S::Tlog, S::Tlog}), "out"}})},
      {{"oci", "push", "c.json", "t", "--signing-config", "cfg.json", "--cosign-key", "k"},
       oci(OciCommand{OciCommand::Push{with_config, "t", std::nullopt, false, false}})},
      {{"oci", "unpack-layout", "dir"}, oci(OciCommand{OciCommand::UnpackLayout{"dir", std::nullopt}})},
      {{"oci", "unpack-layout", "dir", "--ref-name", "stable"},
       oci(OciCommand{OciCommand::UnpackLayout{"dir", "stable"}})},
      {{"oci", "push", "c.json", "reg/team/catalog"},
       oci(OciCommand{OciCommand::Push{publish("c.json"), "reg/team/catalog", std::nullopt, false, false}})},
      {{"oci", "push", "c.json", "t", "--plain-http", "--insecure", "--to-oci-layout-path", "dir"},
       oci(OciCommand{OciCommand::Push{publish("c.json"), "t", "dir", true, true}})},
      {{"oci", "add", "name", "dir"}, oci(OciCommand{OciCommand::Add{"name", "dir", std::nullopt}})},
      {{"oci", "add", "name", "dir", "-r", "stable"}, oci(OciCommand{OciCommand::Add{"name", "dir", "stable"}})},
      {{"oci", "add", "name", "dir", "--ref-name", "stable"},
       oci(OciCommand{OciCommand::Add{"name", "dir", "stable"}})},
      {{"oci", "search", "k", "-rj"}, oci(OciCommand{OciCommand::Search{search("k", 50, true, true)}})},
      {{"oci", "show", "id", "-j"}, oci(OciCommand{OciCommand::Show{ShowArgs{"id", std::nullopt, true}}})},
      {{"oci", "pull", "id", "-o", "-"}, oci(OciCommand{OciCommand::Pull{PullArgs{"id", std::nullopt, "-"}}})},
      {{"catalog", "add", "main", "example.com"}, catalog(CatalogCommand{CatalogCommand::Add{"main", "example.com"}})},
      {{"catalog", "list"}, catalog(CatalogCommand{CatalogCommand::List{false}})},
      {{"catalog", "list", "-j"}, catalog(CatalogCommand{CatalogCommand::List{true}})},
      {{"catalog", "list", "--json"}, catalog(CatalogCommand{CatalogCommand::List{true}})},
      {{"catalog", "remove", "https://example.com/v.json"},
       catalog(CatalogCommand{CatalogCommand::Remove{"https://example.com/v.json"}})},
      {{"catalog", "update", "main"}, catalog(CatalogCommand{CatalogCommand::Update{"main"}})},
      {{"search", "k"}, cli({Command::Search{search("k")}})},
      {{"search", "k", "-n", "0"}, cli({Command::Search{search("k", 0)}})},
      {{"search", "k", "-n0"}, cli({Command::Search{search("k", 0)}})},
      {{"search", "k", "--limit", "+7"}, cli({Command::Search{search("k", 7)}})},
      {{"search", "k", "--limit=18446744073709551615"}, cli({Command::Search{search("k", max)}})},
      {{"search", "-", "--regex", "--json"}, cli({Command::Search{search("-", 50, true, true)}})},
      {{"show", "id"}, cli({Command::Show{ShowArgs{"id", std::nullopt, false}, std::nullopt}})},
      {{"show", "id", "-j", "-m", "text/plain"},
       cli({Command::Show{ShowArgs{"id", "text/plain", true}, std::nullopt}})},
      {{"show", "id", "-s", "main"}, cli({Command::Show{ShowArgs{"id", std::nullopt, false}, "main"}})},
      {{"pull", "id"}, cli({Command::Pull{PullArgs{"id", std::nullopt, std::nullopt}, std::nullopt}})},
      {{"pull", "id", "--scope", "main", "-o", "-", "-m", "a/b"},
       cli({Command::Pull{PullArgs{"id", "a/b", "-"}, "main"}})},
  };
  for (const ParsedCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome outcome = parse(c.args);
    // On failure the parser's own message is logged, so the unexpected error is visible.
    ASSERT_TRUE(outcome) << outcome.error().text;
    EXPECT_TRUE(*outcome == c.expected);
  }
}

struct ErrorCase {
  std::vector<std::string> args;
  ArgsErrorKind kind;
};

TEST(CliParse, ReportsRequestsAndUsageErrors) {
  using K = ArgsErrorKind;
  // push is a valid line on its own, so in each push_with row the only error comes from the words
  // appended to it.
  const std::vector<std::string> push = {"oci", "push", "c.json", "t"};
  const auto push_with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = push;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // -V and --version are recognised only before a subcommand; after one they are unknown
  // arguments. Subcommand names must match exactly, so a prefix or another case is unknown. "-n
  // -1" is missing_value because a dash-led word after -n is not taken as its value, while
  // --limit=-1 attaches it and fails as invalid_value. An empty value, a lone +, a leading space
  // and 18446744073709551616 (one past the maximum) are all invalid. Service names are
  // case-sensitive, and a trailing comma leaves an empty item that is refused. The conflict is
  // reported whichever of the two options comes first.
  const std::vector<ErrorCase> cases = {
      {{"-h"}, K::help_requested},
      {{"--help"}, K::help_requested},
      {{"help", "oci", "push"}, K::help_requested},
      {{"-V"}, K::version_requested},
      {{"--version"}, K::version_requested},
      {{"validate", "c.json", "--version"}, K::unknown_argument},
      {{"validate", "-V"}, K::unknown_argument},
      {{"oci"}, K::missing_subcommand_help},
      {{"catalog"}, K::missing_subcommand_help},
      {{"val"}, K::unknown_subcommand},
      {{"Validate"}, K::unknown_subcommand},
      {{"oci", "frobnicate"}, K::unknown_subcommand},
      {{"validate"}, K::missing_required},
      {{"validate", "a", "b"}, K::unknown_argument},
      {{"validate", "--json=yes", "c.json"}, K::unexpected_value},
      {{"validate", "\xFF"}, K::invalid_utf8},
      {{"verify", "c.json", "--did-document"}, K::missing_value},
      {{"verify", "c.json", "--json", "--json"}, K::repeated_argument},
      {{"search"}, K::missing_required},
      {{"search", "k", "-n", "abc"}, K::invalid_value},
      {{"search", "k", "--limit=-1"}, K::invalid_value},
      {{"search", "k", "-n", "-1"}, K::missing_value},
      {{"search", "k", "--limit="}, K::invalid_value},
      {{"search", "k", "--limit", "+"}, K::invalid_value},
      {{"search", "k", "--limit", "18446744073709551616"}, K::invalid_value},
      {{"search", "k", "--limit", " 5"}, K::invalid_value},
      {{"search", "k", "-s", "main"}, K::unknown_argument},
      {{"show", "id", "--json", "--json"}, K::repeated_argument},
      {{"show"}, K::missing_required},
      {{"pull", "id", "-o"}, K::missing_value},
      {{"oci", "pack"}, K::missing_required},
      {{"oci", "export-layout", "c.json"}, K::missing_required},
      {{"oci", "unpack-layout", "dir", "-r", "stable"}, K::unknown_argument},
      {{"oci", "search", "k", "-s", "main"}, K::unknown_argument},
      {{"oci", "show", "id", "--scope", "main"}, K::unknown_argument},
      {{"oci", "pull", "id", "-s", "main"}, K::unknown_argument},
      {push_with({"--plain-http", "--plain-http"}), K::repeated_argument},
      {push_with({"--tag", "a", "--tag", "b"}), K::repeated_argument},
      {push_with({"--cosign-key", "k", "--sigstore-services", "TLOG"}), K::invalid_value},
      {push_with({"--cosign-key", "k", "--sigstore-services", "tlog,"}), K::invalid_value},
      {push_with({"--cosign-key", "k", "--sigstore-services", "rekor"}), K::invalid_value},
      {push_with({"--cosign-public-key", "p"}), K::missing_requirement},
      {push_with({"--sigstore-services", "tlog"}), K::missing_requirement},
      {push_with({"--signing-config", "cfg"}), K::missing_requirement},
      {push_with({"--cosign-key", "k", "--sigstore-services", "tlog", "--signing-config", "c"}), K::argument_conflict},
      {push_with({"--cosign-key", "k", "--signing-config", "c", "--sigstore-services", "tlog"}), K::argument_conflict},
      {{"catalog", "add", "main"}, K::missing_required},
      {{"catalog", "list", "-j", "--json"}, K::repeated_argument},
      {{"catalog", "remove"}, K::missing_required},
      {{"catalog", "update"}, K::missing_required},
  };
  // Only the kind is compared here; the text is printed on a mismatch to show what the parser
  // produced.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome outcome = parse(c.args);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, c.kind) << outcome.error().text;
  }
}

TEST(CliParse, UsageErrorTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  // Every usage error ends in the same tail: a blank line, the usage line, a blank line and the
  // --help hint.
  const auto usage = [](std::string_view line) {
    return fmt::format("\nUsage: {}\n\nFor more information, try '--help'.\n", line);
  };
  const std::string push_usage = usage("velmora oci push [OPTIONS] <PATH> <TARGET>");
  const std::string search_usage = usage("velmora search [OPTIONS] <KEYWORD>");
  // Tips appear only where the code offers them. 'val' and 'pussh' get a similar subcommand and
  // '--jsno' a similar argument, while '-s' after search gets none. The -1 row's tip names the =
  // form, and '--version' after validate is told to use '--'. A missing pair lists each argument
  // on its own line, and a bad service list names only the first bad item, 'TSA', with the
  // possible values.
  const std::vector<Case> cases = {
      {{"val"},
       "error: unrecognized subcommand 'val'\n\n  tip: a similar subcommand exists: 'validate'\n" +
           usage("velmora [COMMAND]")},
      {{"oci", "pussh"},
       "error: unrecognized subcommand 'pussh'\n\n  tip: a similar subcommand exists: 'push'\n" +
           usage("velmora oci <COMMAND>")},
      {{"validate"},
       "error: the following required arguments were not provided:\n  <PATH>\n" +
           usage("velmora validate [OPTIONS] <PATH>")},
      {{"oci", "export-layout"},
       "error: the following required arguments were not provided:\n  <PATH>\n  <LAYOUT_DIR>\n" +
           usage("velmora oci export-layout [OPTIONS] <PATH> <LAYOUT_DIR>")},
      {{"search", "k", "--limit", "abc"},
       "error: invalid value 'abc' for '--limit <LIMIT>': expected a whole number from 0 to "
       "18446744073709551615\n" +
           search_usage},
      {{"search", "k", "-s", "x"}, "error: unexpected argument '-s' found\n" + search_usage},
      {{"search", "k", "-n", "-1"},
       "error: a value is required for '--limit <LIMIT>' but none was supplied\n\n"
       "  tip: to pass '-1' as the value, use '--limit=-1'\n" +
           search_usage},
      {{"show", "id", "--jsno"},
       "error: unexpected argument '--jsno' found\n\n  tip: a similar argument exists: '--json'\n" +
           usage("velmora show [OPTIONS] <IDENTIFIER>")},
      {{"oci", "push", "c", "t", "--cosign-key", "k", "--sigstore-services", "tlog,TSA"},
       "error: invalid value 'TSA' for '--sigstore-services <SIGSTORE_SERVICES>'\n"
       "  [possible values: tlog, tsa]\n" +
           push_usage},
      {{"oci", "push", "c", "t", "--sigstore-services", "tlog"},
       "error: the argument '--sigstore-services <SIGSTORE_SERVICES>' requires "
       "'--cosign-key <COSIGN_KEY>'\n" +
           push_usage},
      {{"oci", "push", "c", "t", "--cosign-key", "k", "--signing-config", "s", "--sigstore-services", "tsa"},
       "error: the argument '--signing-config <PATH>' cannot be used with "
       "'--sigstore-services <SIGSTORE_SERVICES>'\n" +
           push_usage},
      {{"oci", "push", "c", "t", "--insecure", "--insecure"},
       "error: the argument '--insecure' cannot be used multiple times\n" + push_usage},
      {{"verify", "c", "--did-document"},
       "error: a value is required for '--did-document <DID=PATH>' but none was supplied\n" +
           usage("velmora verify [OPTIONS] <PATH>")},
      {{"validate", "--version"},
       "error: unexpected argument '--version' found\n\n"
       "  tip: to pass '--version' as a value, use '-- --version'\n" +
           usage("velmora validate [OPTIONS] <PATH>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome outcome = parse(c.args);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().text, c.expected);
  }
}

TEST(CliParse, GrammarTexts) {
  // Builds the grammar directly, without parsing a line, to read texts the parser draws on.
  platform::Command root = build_cli_command();
  const platform::Command* verify = root.find_subcommand("verify");
  ASSERT_NE(verify, nullptr);
  EXPECT_EQ(verify->long_about_text().size(), 256u);
  EXPECT_EQ(root.version_text(), "0.4.0");
  EXPECT_EQ(default_limit_text(), "50");
  // Comparing addresses shows that both calls hand back the same stored string rather than
  // building a new one each time.
  EXPECT_EQ(&default_limit_text(), &default_limit_text());
  // The names are the lowercase words the parser accepts, which is why TLOG is refused above.
  EXPECT_EQ(sigstore_service_possible_value(S::Tlog).name, "tlog");
  EXPECT_EQ(sigstore_service_possible_value(S::Tsa).name, "tsa");
}

}  // namespace
}  // namespace velmora::cli
