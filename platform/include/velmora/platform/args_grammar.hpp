#pragma once
// The grammar of a command line as data: commands with their texts, their
// arguments (positionals, options with a value, flags) and their subcommands.
// The parser and the help renderer in args.hpp work from these tables only.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

/// One accepted value of an argument, with the help line that explains it.
struct PossibleValue {
  std::string name;
  std::string help;
};

/// A check of one value: nothing when the value is acceptable, otherwise the
/// reason it is not (shown after the value in the usage error).
using ValueCheck = std::function<std::expected<void, std::string>(std::string_view value)>;

/// What an argument is on the command line.
enum class ArgKind : std::uint8_t {
  positional,  ///< filled by position
  option,      ///< `--name VALUE`, `--name=VALUE`, `-n VALUE`, `-nVALUE`
  flag,        ///< `--name` or `-n`, no value; false unless given
  help,        ///< the parser's own help option (`-h` short help, `--help` long help)
  version,     ///< the parser's own version option
};

/// The plain description of an argument, read by the parser and the renderer.
struct ArgSpec {
  std::string id;  ///< key of the argument's values in the parse result
  ArgKind kind = ArgKind::positional;
  char short_name = 0;     ///< 0 when the option has no short form
  std::string long_name;   ///< without the leading "--"; empty for positionals
  std::string value_name;  ///< placeholder in usage and help; empty for flags
  std::string help;
  bool required = false;
  bool repeatable = false;                     ///< may occur (or, as positional, take values) more than once
  std::optional<char> value_delimiter;         ///< each value is split at this character
  std::vector<PossibleValue> possible_values;  ///< when not empty, the only accepted values
  std::optional<std::string> default_value;    ///< taken, and checked, when the argument is absent
  std::vector<std::string> required_ids;       ///< arguments that must be given with this one
  std::vector<std::string> conflicting_ids;    ///< arguments that must not be given with this one
  ValueCheck check;                            ///< extra check of every value, if set
};

/// Builder of one argument of a command.
class Arg {
 public:
  /// A positional argument taking one value, shown as <VALUE_NAME>.
  static Arg positional(std::string id, std::string value_name);
  /// An option taking one value per occurrence, `--long_name <VALUE_NAME>`.
  static Arg option(std::string id, std::string long_name, std::string value_name);
  /// A flag without a value, `--long_name`.
  static Arg flag(std::string id, std::string long_name);

  // Each setter below changes one property and returns this argument; none fails.

  /// Gives the option the short form `-name`.
  Arg& short_name(char name);
  /// Sets the help line shown in help output.
  Arg& help(std::string text);
  /// Makes the argument required (for positionals: a missing one is a usage error).
  Arg& required(bool value = true);
  /// Allows any number of occurrences, all values kept in command-line order.
  Arg& repeatable();
  /// Splits every value at `delimiter` into several values.
  Arg& value_delimiter(char delimiter);
  /// Accepts only these values; they are listed in help and in errors.
  Arg& possible_values(std::vector<PossibleValue> values);
  /// Takes `value` when the argument is absent; help shows it as the default.
  Arg& default_value(std::string value);
  /// This argument may only be given together with the argument `id`.
  Arg& requires_arg(std::string id);
  /// This argument and the argument `id` must not be given together.
  Arg& conflicts_with(std::string id);
  /// Checks every value (and the default) with `check`.
  Arg& value_check(ValueCheck check);

  /// The argument as built so far.
  const ArgSpec& spec() const { return spec_; }

 private:
  friend class Command;
  explicit Arg(ArgSpec spec) : spec_(std::move(spec)) {}
  ArgSpec spec_;
};

/// Builder of a command: its texts, arguments and subcommands, in the order
/// in which they are defined (which is the order of usage and help).
class Command {
 public:
  explicit Command(std::string name);

  // Each setter below changes one property and returns this command; none fails.

  /// Sets the one-line description: the short help and the parent's listing show it.
  Command& about(std::string text);
  /// Sets the description that the long help shows instead of the about text.
  Command& long_about(std::string text);
  /// Gives the command a version, shown by `-V` / `--version`.
  Command& version(std::string text);
  /// Adds an argument after those already defined.
  Command& arg(const Arg& arg);
  /// Adds a subcommand after those already defined.
  Command& subcommand(Command command);
  /// Without a subcommand the command's help is shown as a usage error.
  Command& subcommand_required(bool value = true);

  // Readers of the definition, for the parser and the renderer.
  const std::string& name() const { return name_; }
  const std::string& about_text() const { return about_; }
  const std::string& long_about_text() const { return long_about_; }
  const std::string& version_text() const { return version_; }
  const std::vector<ArgSpec>& args() const { return args_; }
  const std::vector<Command>& subcommands() const { return subcommands_; }
  bool is_subcommand_required() const { return subcommand_required_; }
  /// The words that call the command, from the program's name down ("velmora oci push").
  const std::string& path() const { return path_; }
  /// True for the help subcommand that the parser adds on its own.
  bool is_help_command() const { return help_command_; }

  /// The argument with the given identifier, or null.
  const ArgSpec* find_arg(std::string_view id) const;
  /// The subcommand with exactly this name, or null.
  const Command* find_subcommand(std::string_view name) const;

  /// Adds what the parser offers on its own to this command and every
  /// subcommand: the help option everywhere, the version option where a
  /// version is set, a help subcommand wherever there are subcommands, and
  /// each command's path. Doing it twice changes nothing.
  void complete();

 private:
  void complete_below(const std::string& parent_path);

  std::string name_;
  std::string about_;
  std::string long_about_;
  std::string version_;
  std::vector<ArgSpec> args_;
  std::vector<Command> subcommands_;
  bool subcommand_required_ = false;
  bool completed_ = false;
  bool help_command_ = false;
  std::string path_;
};

}  // namespace velmora::platform
