// Builders of the command-line grammar, and the completion step that adds
// the parser's own help and version options and help subcommands.

#include "velmora/platform/args_grammar.hpp"

#include <algorithm>
#include <utility>

namespace velmora::platform {

namespace {

// Fills only the identifier, kind, long name and value name; every other field keeps its default,
// and the builder methods below set the rest one by one.
ArgSpec spec_of(std::string id, ArgKind kind, std::string long_name, std::string value_name) {
  ArgSpec spec;
  spec.id = std::move(id);
  spec.kind = kind;
  spec.long_name = std::move(long_name);
  spec.value_name = std::move(value_name);
  return spec;
}

}  // namespace

// A positional has no long name, so it is matched only by its place among the plain words and
// never by a word starting with "--".
Arg Arg::positional(std::string id, std::string value_name) {
  return Arg(spec_of(std::move(id), ArgKind::positional, {}, std::move(value_name)));
}

Arg Arg::option(std::string id, std::string long_name, std::string value_name) {
  return Arg(spec_of(std::move(id), ArgKind::option, std::move(long_name), std::move(value_name)));
}

Arg Arg::flag(std::string id, std::string long_name) {
  return Arg(spec_of(std::move(id), ArgKind::flag, std::move(long_name), {}));
}

Arg& Arg::short_name(char name) {
  spec_.short_name = name;
  return *this;
}

Arg& Arg::help(std::string text) {
  spec_.help = std::move(text);
  return *this;
}

Arg& Arg::required(bool value) {
  spec_.required = value;
  return *this;
}

Arg& Arg::repeatable() {
  spec_.repeatable = true;
  return *this;
}

Arg& Arg::value_delimiter(char delimiter) {
  spec_.value_delimiter = delimiter;
  return *this;
}

Arg& Arg::possible_values(std::vector<PossibleValue> values) {
  spec_.possible_values = std::move(values);
  return *this;
}

Arg& Arg::default_value(std::string value) {
  spec_.default_value = std::move(value);
  return *this;
}

// Appends rather than replaces, so several calls add several requirements; the parser checks them
// only when this argument was given.
Arg& Arg::requires_arg(std::string id) {
  spec_.required_ids.push_back(std::move(id));
  return *this;
}

// The parser checks conflicts in both directions, so declaring one side of a pair is enough.
Arg& Arg::conflicts_with(std::string id) {
  spec_.conflicting_ids.push_back(std::move(id));
  return *this;
}

Arg& Arg::value_check(ValueCheck check) {
  spec_.check = std::move(check);
  return *this;
}

Command::Command(std::string name) : name_(std::move(name)) {}

Command& Command::about(std::string text) {
  about_ = std::move(text);
  return *this;
}

Command& Command::long_about(std::string text) {
  long_about_ = std::move(text);
  return *this;
}

Command& Command::version(std::string text) {
  version_ = std::move(text);
  return *this;
}

// Stores a copy of the spec, so changing `arg` afterwards leaves the command as it was.
Command& Command::arg(const Arg& arg) {
  args_.push_back(arg.spec());
  return *this;
}

Command& Command::subcommand(Command command) {
  subcommands_.push_back(std::move(command));
  return *this;
}

Command& Command::subcommand_required(bool value) {
  subcommand_required_ = value;
  return *this;
}

// The pointer refers into `args_`, so it becomes invalid once more arguments are appended, as
// `complete_below` does.
const ArgSpec* Command::find_arg(std::string_view id) const {
  auto it = std::ranges::find(args_, id, &ArgSpec::id);
  return it == args_.end() ? nullptr : &*it;
}

const Command* Command::find_subcommand(std::string_view name) const {
  auto it = std::ranges::find(subcommands_, name, &Command::name_);
  return it == subcommands_.end() ? nullptr : &*it;
}

// Runs once: `complete_below` sets `completed_`, so a second call adds no second help option or
// help subcommand.
void Command::complete() {
  if (completed_) return;
  complete_below("");
}

void Command::complete_below(const std::string& parent_path) {
  completed_ = true;
  // The path joins the names from the root with spaces: a subcommand "build" under a root named
  // "velmora" gets "velmora build".
  path_ = parent_path.empty() ? name_ : parent_path + " " + name_;

  ArgSpec help = spec_of("help", ArgKind::help, "help", {});
  help.short_name = 'h';
  args_.push_back(std::move(help));
  if (!version_.empty()) {
    ArgSpec version = spec_of("version", ArgKind::version, "version", {});
    version.short_name = 'V';
    version.help = "Show the version";
    args_.push_back(std::move(version));
  }
  if (!subcommands_.empty()) {
    Command help_command("help");
    help_command.about("Show the help of this command or of one of its subcommands")
        .arg(Arg::positional("command", "COMMAND")
                 .repeatable()
                 .help("The subcommand to show the help of, followed by its own subcommands if any"));
    // Marks the added command so that the parser, when it ends on this level, shows the help of
    // the commands named in its words instead of returning matches.
    help_command.help_command_ = true;
    subcommands_.push_back(std::move(help_command));
  }
  // Recurses after the help subcommand is appended, so that it too gets a path and its own help
  // option.
  for (Command& sub : subcommands_) sub.complete_below(path_);
}

}  // namespace velmora::platform
