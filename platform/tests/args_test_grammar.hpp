/*
 * Builds a fixed command tree for the parser's tests: a top-level "tool" with a "run" and a
 * "group" subcommand. Between them the subcommands use each kind of argument rule, so one grammar
 * serves every parse and help-text test. even_check is the custom value check attached to run's
 * level option.
 */
#pragma once
// A small grammar that exercises every feature of the command-line parser.

#include "velmora/platform/args.hpp"

namespace velmora::platform::testing {

// Accepts when the last character, taken as a digit, is even. "2" and "14" pass and "3" fails; an
// empty value fails because the first test guards back().
inline std::expected<void, std::string> even_check(std::string_view value) {
  if (!value.empty() && (value.back() - '0') % 2 == 0) return {};
  return std::unexpected(std::string("expected an even digit"));
}

inline Command tool_grammar() {
  Command tool("tool");
  tool.about("Do things with files").long_about("Do things with files.\n\nA second paragraph.").version("1.2.3");
  // run mixes a required and an optional positional with flags and repeatable options. It also has
  // a comma-split option limited to two values and a level whose default "2" itself passes
  // even_check. cert depends on key through requires_arg, and color excludes quiet through
  // conflicts_with.
  tool.subcommand(Command("run")
                      .about("Run a file")
                      .arg(Arg::positional("input", "INPUT").required().help("File to run"))
                      .arg(Arg::positional("extra", "EXTRA").help("Optional second file"))
                      .arg(Arg::option("output", "output", "OUTPUT").short_name('o').help("Where to write"))
                      .arg(Arg::flag("verbose", "verbose").short_name('v').help("Say more"))
                      .arg(Arg::flag("quiet", "quiet").short_name('q').help("Say less"))
                      .arg(Arg::option("include", "include", "DIR").repeatable().help("Also look here"))
                      .arg(Arg::option("mode", "mode", "MODE")
                               .repeatable()
                               .value_delimiter(',')
                               .possible_values({{"fast", "Go fast"}, {"safe", "Go carefully"}})
                               .help("How to run"))
                      .arg(Arg::option("level", "level", "LEVEL")
                               .short_name('l')
                               .default_value("2")
                               .value_check(even_check)
                               .help("An even level"))
                      .arg(Arg::option("key", "key", "KEY").help("Key to sign with"))
                      .arg(Arg::option("cert", "cert", "CERT").requires_arg("key").help("Certificate"))
                      .arg(Arg::option("color", "color", "WHEN")
                               .possible_values({{"auto", ""}, {"never", ""}})
                               .conflicts_with("quiet")
                               .help("When to colour")));
  // group cannot be used alone: subcommand_required makes list or drop necessary, and drop also
  // needs its member positional.
  tool.subcommand(Command("group")
                      .about("Grouped commands")
                      .subcommand_required()
                      .subcommand(Command("list").about("List the group"))
                      .subcommand(Command("drop")
                                      .about("Drop a member")
                                      .arg(Arg::positional("member", "MEMBER").required().help("Member to drop"))));
  return tool;
}

}  // namespace velmora::platform::testing
