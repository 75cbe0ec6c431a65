// Matching a command line against the grammar, one command level at a time.

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "args_detail.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/platform/utf8.hpp"

namespace velmora::platform {
namespace {

using args_detail::arg_display;

// The values an argument was given at one level, and where it first stood.
struct Given {
  // `values` collects the pieces of every occurrence in order; `occurrences` counts the words that
  // named the argument, not its values; `first_position` is the index in the command line of the
  // first of those words and orders the conflict checks.
  std::vector<std::string> values;
  std::size_t occurrences = 0;
  std::size_t first_position = 0;
};

// The state of one command level while its words are read.
struct Level {
  const Command* command = nullptr;
  // The positional arguments in declaration order; `next_positional` is the index of the one the
  // next plain word fills, and it stops advancing at a repeatable one.
  std::vector<const ArgSpec*> positionals;
  std::size_t next_positional = 0;
  // Keyed by argument identifier; the transparent comparator lets lookups use string views without
  // building a string.
  std::map<std::string, Given, std::less<>> given;
  ArgMatches matches;
};

// Collects pointers into the command's own argument list, so the command must outlive the level
// and must not gain arguments in the meantime.
Level make_level(const Command& command) {
  Level level;
  level.command = &command;
  for (const ArgSpec& arg : command.args()) {
    if (arg.kind == ArgKind::positional) level.positionals.push_back(&arg);
  }
  return level;
}

// A lone "-" is not option-like and so counts as a value, while "-5" and "-x" are option-like.
bool is_option_like(std::string_view token) { return token.size() > 1 && token[0] == '-'; }

class Parser {
 public:
  Parser(const Command& root, std::span<const std::string> args, TextStyle style) : args_(args), style_(style) {
    levels_.push_back(make_level(root));
  }

  std::expected<ArgMatches, ArgsError> run() {
    bool escaped = false;
    // Every word is checked for UTF-8 before it is read. The first "--" switches on escaping,
    // after which every word, a second "--" included, goes to `word` as a plain value: in
    // ["--tag", "x", "--", "-v"] the "-v" is a positional value.
    for (position_ = 0; position_ < args_.size(); ++position_) {
      const std::string& token = args_[position_];
      if (!is_valid_utf8(token)) return std::unexpected(invalid_utf8(token));
      std::expected<void, ArgsError> step;
      if (!escaped && token == "--") {
        escaped = true;
      } else if (!escaped && token.starts_with("--")) {
        step = long_option(token);
      } else if (!escaped && is_option_like(token)) {
        step = short_options(token);
      } else {
        step = word(token, escaped);
      }
      if (!step) return std::unexpected(std::move(step.error()));
    }
    // Only the deepest level is finished here; each earlier level was finished when the word
    // naming its subcommand was met.
    if (auto finished = finish_level(levels_.back()); !finished) {
      return std::unexpected(std::move(finished.error()));
    }
    const Command& last = command();
    // The help subcommand is only ever added below another command, so this level always has a
    // parent level.
    if (last.is_help_command()) return std::unexpected(help_of_named_command());
    // Ending on a command whose subcommand is required but was not given yields that command's
    // short help as the error, rather than matches.
    if (!last.subcommands().empty() && last.is_subcommand_required()) {
      return std::unexpected(ArgsError{ArgsErrorKind::missing_subcommand_help,
                                       args_detail::help_text(last, HelpLength::short_help, style_)});
    }
    // Nests from the deepest level upward: each level's matches are moved into its parent under
    // the subcommand's name, so the root's matches hold the whole chain.
    for (std::size_t i = levels_.size() - 1; i > 0; --i) {
      levels_[i - 1].matches.set_subcommand(levels_[i].command->name(), std::move(levels_[i].matches));
    }
    return std::move(levels_.front().matches);
  }

 private:
  Level& level() { return levels_.back(); }
  const Command& command() { return *levels_.back().command; }

  // Errors are about the deepest command reached so far, and the message shows that command's
  // usage.
  ArgsError error(ArgsErrorKind kind, std::string_view message, std::string_view tip = {}) {
    return args_detail::usage_error(command(), kind, message, tip, style_);
  }

  ArgsError invalid_utf8(std::string_view token) {
    return error(ArgsErrorKind::invalid_utf8,
                 fmt::format("invalid UTF-8 in argument '{}'", shown_url(args_detail::to_valid_utf8(token))));
  }

  // A tip for a word that looks like an option but names none.
  std::string option_tip(std::string_view token, std::string_view name) {
    // A similar long name is suggested first; the "--" tip is given only when a positional slot is
    // still open to take the word.
    std::vector<std::string> names;
    for (const ArgSpec& arg : command().args()) {
      if (!arg.long_name.empty()) names.push_back(arg.long_name);
    }
    if (!name.empty()) {
      if (auto similar = args_detail::closest_match(name, names)) {
        return fmt::format("a similar argument exists: '--{}'", *similar);
      }
    }
    if (level().next_positional < level().positionals.size()) {
      return fmt::format("to pass '{0}' as a value, use '-- {0}'", shown_url(token));
    }
    return {};
  }

  ArgsError unknown_option(std::string_view shown, std::string_view token, std::string_view name) {
    return error(ArgsErrorKind::unknown_argument, fmt::format("unexpected argument '{}' found", shown),
                 option_tip(token, name));
  }

  // Help and version end parsing through the error channel; -h asks for the short help and --help
  // for the long one, as their callers pass.
  ArgsError request(const ArgSpec& arg, HelpLength length) {
    if (arg.kind == ArgKind::version) {
      return ArgsError{ArgsErrorKind::version_requested,
                       fmt::format("{} {}\n", command().name(), command().version_text())};
    }
    return ArgsError{ArgsErrorKind::help_requested, args_detail::help_text(command(), length, style_)};
  }

  // The next word as the value of an option, unless it is missing or looks
  // like an option itself (a lone "-" is a value).
  std::expected<std::optional<std::string_view>, ArgsError> next_value() {
    // Consumes the next word only when it exists and is not option-like; that word is checked for
    // UTF-8 here, because advancing `position_` keeps the main loop from ever seeing it.
    if (position_ + 1 >= args_.size()) return std::nullopt;
    const std::string& next = args_[position_ + 1];
    if (is_option_like(next)) return std::nullopt;
    if (!is_valid_utf8(next)) return std::unexpected(invalid_utf8(next));
    ++position_;
    return std::string_view(next);
  }

  std::expected<void, ArgsError> option_value(const ArgSpec& arg, std::optional<std::string_view> attached) {
    if (!attached) {
      auto next = next_value();
      if (!next) return std::unexpected(std::move(next.error()));
      attached = *next;
    }
    // Still no value: for "--tag -x" the next word looks like an option, so the tip suggests
    // "--tag=-x".
    if (!attached) {
      // A value that starts with "-" has to be written into the option's word.
      std::string tip;
      if (position_ + 1 < args_.size() && is_valid_utf8(args_[position_ + 1])) {
        const std::string& next = args_[position_ + 1];
        const std::string form =
            arg.long_name.empty() ? fmt::format("-{}", arg.short_name) : fmt::format("--{}", arg.long_name);
        tip = fmt::format("to pass '{0}' as the value, use '{1}={0}'", shown_url(next), form);
      }
      return std::unexpected(error(ArgsErrorKind::missing_value,
                                   fmt::format("a value is required for '{}' but none was supplied", arg_display(arg)),
                                   tip));
    }
    return add_value(arg, *attached);
  }

  std::expected<void, ArgsError> long_option(std::string_view token) {
    const std::string_view body = token.substr(2);
    // Splits at the first "=": "--a=b=c" names "a" with the value "b=c", and "--tag=" carries an
    // empty value rather than none.
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    std::optional<std::string_view> attached;
    if (equals != std::string_view::npos) attached = body.substr(equals + 1);

    const auto& args = command().args();
    // Help and version options are found here too, since only positionals are excluded from the
    // search.
    auto it = std::ranges::find_if(args, [&](const ArgSpec& arg) {
      return arg.kind != ArgKind::positional && !arg.long_name.empty() && arg.long_name == name;
    });
    if (it == args.end()) {
      // The word is read as an option and its value: the value is shown as
      // values are.
      const std::string shown = attached ? fmt::format("--{}={}", name, shown_url(*attached)) : std::string(token);
      return std::unexpected(unknown_option(shown, shown, name));
    }
    return apply_option(*it, attached, HelpLength::long_help);
  }

  // Acts on an option found on the command line, with the value written
  // into the same word, if any.
  std::expected<void, ArgsError> apply_option(const ArgSpec& arg, std::optional<std::string_view> attached,
                                              HelpLength help_length) {
    // Help and version stop parsing at once, whatever follows them; a flag refuses a value written
    // into its word; every other kind needs a value.
    switch (arg.kind) {
      case ArgKind::help:
      case ArgKind::version:
        return std::unexpected(request(arg, help_length));
      case ArgKind::flag:
        if (attached) return std::unexpected(unexpected_value(arg, *attached));
        return add_flag(arg);
      default:
        return option_value(arg, attached);
    }
  }

  std::expected<void, ArgsError> short_options(std::string_view token) {
    // Reads a cluster letter by letter: in "-vq" both flags are added, while "-ofile" or "-o=file"
    // gives the option o the value "file" and ends the cluster. A letter may be a multi-byte
    // character, which matches no short name because short names are single bytes.
    std::string_view rest = token.substr(1);
    while (!rest.empty()) {
      const std::string_view letter = args_detail::first_code_point(rest);
      rest.remove_prefix(letter.size());
      const auto& args = command().args();
      auto it = std::ranges::find_if(args, [&](const ArgSpec& arg) {
        return arg.kind != ArgKind::positional && arg.short_name != 0 && letter.size() == 1 &&
               arg.short_name == letter[0];
      });
      if (it == args.end()) {
        return std::unexpected(unknown_option(fmt::format("-{}", letter), token, {}));
      }
      const ArgSpec& arg = *it;
      // "-oVALUE" and "-o=VALUE" carry the value; "-v=VALUE" gives one to a flag.
      std::optional<std::string_view> attached;
      if (rest.starts_with('=')) {
        attached = rest.substr(1);
      } else if (arg.kind == ArgKind::option && !rest.empty()) {
        attached = rest;
      }
      // A flag with "=value" goes to `apply_option` only to be refused; any other kind returns
      // here, so the rest of the word is never read as letters.
      if (arg.kind != ArgKind::flag || attached) {
        return apply_option(arg, attached, HelpLength::short_help);
      }
      if (auto added = add_flag(arg); !added) return added;
    }
    return {};
  }

  ArgsError unexpected_value(const ArgSpec& arg, std::string_view value) {
    return error(ArgsErrorKind::unexpected_value,
                 fmt::format("unexpected value '{}' for '{}': it takes no value", shown_url(value), arg_display(arg)));
  }

  std::expected<void, ArgsError> word(std::string_view token, bool escaped) {
    const Command& current = command();
    // Unless escaped, a subcommand name wins over a positional value; the current level is
    // finished first, so its checks run before the new level starts.
    if (!escaped && !current.subcommands().empty()) {
      if (const Command* sub = current.find_subcommand(token)) {
        if (auto finished = finish_level(level()); !finished) return finished;
        levels_.push_back(make_level(*sub));
        return {};
      }
      // A level with subcommands and no positionals takes any other plain word as a mistyped
      // subcommand.
      if (level().positionals.empty()) return std::unexpected(unknown_subcommand(current, token));
    }
    Level& here = level();
    if (here.next_positional >= here.positionals.size()) {
      return std::unexpected(
          error(ArgsErrorKind::unknown_argument, fmt::format("unexpected argument '{}' found", shown_url(token))));
    }
    const ArgSpec& arg = *here.positionals[here.next_positional];
    // A repeatable positional never advances the index, so it takes every later plain word.
    if (!arg.repeatable) ++here.next_positional;
    return add_value(arg, token);
  }

  ArgsError unknown_subcommand(const Command& parent, std::string_view name) {
    std::vector<std::string> names;
    for (const Command& sub : parent.subcommands()) names.push_back(sub.name());
    std::string tip;
    if (auto similar = args_detail::closest_match(name, names)) {
      tip = fmt::format("a similar subcommand exists: '{}'", *similar);
    }
    return args_detail::usage_error(parent, ArgsErrorKind::unknown_subcommand,
                                    fmt::format("unrecognized subcommand '{}'", shown_url(name)), tip, style_);
  }

  // The help of the command that the words of the help subcommand name.
  ArgsError help_of_named_command() {
    // The level just above the help level; each word then descends one subcommand, so "help build
    // run" shows the long help of "run" under "build".
    const Command* target = levels_[levels_.size() - 2].command;
    for (const std::string& name : levels_.back().matches.take_values("command")) {
      const Command* sub = target->find_subcommand(name);
      if (sub == nullptr) return unknown_subcommand(*target, name);
      target = sub;
    }
    return ArgsError{ArgsErrorKind::help_requested, args_detail::help_text(*target, HelpLength::long_help, style_)};
  }

  std::expected<void, ArgsError> check_value(const ArgSpec& arg, std::string_view value) {
    // Possible values must match exactly, case included; the custom check runs only on values that
    // passed this test.
    if (!arg.possible_values.empty() &&
        std::ranges::find(arg.possible_values, value, &PossibleValue::name) == arg.possible_values.end()) {
      std::vector<std::string> names;
      for (const PossibleValue& possible : arg.possible_values) names.push_back(possible.name);
      std::string tip;
      if (auto similar = args_detail::closest_match(value, names)) {
        tip = fmt::format("a similar value exists: '{}'", *similar);
      }
      return std::unexpected(error(ArgsErrorKind::invalid_value,
                                   fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", shown_url(value),
                                               arg_display(arg), fmt::join(names, ", ")),
                                   tip));
    }
    if (arg.check) {
      if (auto checked = arg.check(value); !checked) {
        return std::unexpected(
            error(ArgsErrorKind::invalid_value,
                  fmt::format("invalid value '{}' for '{}': {}", shown_url(value), arg_display(arg), checked.error())));
      }
    }
    return {};
  }

  std::expected<std::vector<std::string>, ArgsError> checked_pieces(const ArgSpec& arg, std::string_view value) {
    std::vector<std::string> pieces;
    // Without a delimiter the value is one piece; with ',' the text "a,,b" gives "a", "" and "b",
    // and an empty text gives one empty piece.
    if (!arg.value_delimiter) {
      pieces.emplace_back(value);
    } else {
      for (std::size_t start = 0;;) {
        const std::size_t end = value.find(*arg.value_delimiter, start);
        pieces.emplace_back(value.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
    }
    // Every piece is checked before any is stored, so a bad piece leaves the argument's record
    // unchanged.
    for (const std::string& piece : pieces) {
      if (auto checked = check_value(arg, piece); !checked) {
        return std::unexpected(std::move(checked.error()));
      }
    }
    return pieces;
  }

  std::expected<Given*, ArgsError> occurrence(const ArgSpec& arg) {
    // operator[] creates the record on first use. Occurrences count words, so "--tag a,b" counts
    // once; for an option whose value is the next word, `position_` has already moved to that
    // word.
    Given& given = level().given[arg.id];
    if (given.occurrences > 0 && !arg.repeatable) {
      return std::unexpected(error(ArgsErrorKind::repeated_argument,
                                   fmt::format("the argument '{}' cannot be used multiple times", arg_display(arg))));
    }
    if (given.occurrences++ == 0) given.first_position = position_;
    return &given;
  }

  std::expected<void, ArgsError> add_value(const ArgSpec& arg, std::string_view value) {
    // Values are checked before the occurrence is counted, so a repeated argument with a bad value
    // reports the bad value.
    auto pieces = checked_pieces(arg, value);
    if (!pieces) return std::unexpected(std::move(pieces.error()));
    auto given = occurrence(arg);
    if (!given) return std::unexpected(std::move(given.error()));
    std::ranges::move(*pieces, std::back_inserter((*given)->values));
    return {};
  }

  std::expected<void, ArgsError> add_flag(const ArgSpec& arg) {
    auto given = occurrence(arg);
    if (!given) return std::unexpected(std::move(given.error()));
    return {};
  }

  // Checks the relations of the level's arguments and fills its parse result.
  std::expected<void, ArgsError> finish_level(Level& here) {
    // Checks in a fixed order (conflicts, then required arguments, then requirements) and reports
    // only the first failure; matches are filled only after all checks pass.
    const Command& current = *here.command;
    std::vector<const ArgSpec*> given;
    for (const ArgSpec& arg : current.args()) {
      if (here.given.contains(arg.id)) given.push_back(&arg);
    }
    // Sorting by first position makes a conflict message name the argument given earlier first.
    std::ranges::sort(given, {}, [&](const ArgSpec* arg) { return here.given.find(arg->id)->second.first_position; });
    for (std::size_t i = 0; i < given.size(); ++i) {
      for (std::size_t j = i + 1; j < given.size(); ++j) {
        if (std::ranges::find(given[i]->conflicting_ids, given[j]->id) != given[i]->conflicting_ids.end() ||
            std::ranges::find(given[j]->conflicting_ids, given[i]->id) != given[j]->conflicting_ids.end()) {
          return std::unexpected(
              error(ArgsErrorKind::argument_conflict, fmt::format("the argument '{}' cannot be used with '{}'",
                                                                  arg_display(*given[i]), arg_display(*given[j]))));
        }
      }
    }
    std::string missing;
    for (const ArgSpec& arg : current.args()) {
      // A default value counts as presence, and every missing argument is listed in one message,
      // one per line.
      if (arg.required && !arg.default_value && !here.given.contains(arg.id)) {
        missing += fmt::format("\n  {}", arg_display(arg));
      }
    }
    if (!missing.empty()) {
      return std::unexpected(error(ArgsErrorKind::missing_required,
                                   fmt::format("the following required arguments were not provided:{}", missing)));
    }
    for (const ArgSpec* arg : given) {
      for (const std::string& id : arg->required_ids) {
        if (here.given.contains(id)) continue;
        // A required identifier that names no argument of this command is shown as it stands.
        const ArgSpec* needed = current.find_arg(id);
        return std::unexpected(
            error(ArgsErrorKind::missing_requirement, fmt::format("the argument '{}' requires '{}'", arg_display(*arg),
                                                                  needed != nullptr ? arg_display(*needed) : id)));
      }
    }
    for (const ArgSpec& arg : current.args()) {
      auto it = here.given.find(arg.id);
      // Every flag gets an entry, true or false, while an option neither given nor defaulted gets
      // none; a default is split and checked like a given value.
      if (arg.kind == ArgKind::flag) {
        here.matches.set_flag(arg.id, it != here.given.end());
      } else if (it != here.given.end()) {
        here.matches.set_values(arg.id, std::move(it->second.values));
      } else if (arg.default_value) {
        auto pieces = checked_pieces(arg, *arg.default_value);
        if (!pieces) return std::unexpected(std::move(pieces.error()));
        here.matches.set_values(arg.id, std::move(*pieces));
      }
    }
    return {};
  }

  // `args_` views the caller's words; `position_` is shared by `run` and `next_value`, which
  // advances it past a consumed value.
  std::span<const std::string> args_;
  TextStyle style_;
  std::vector<Level> levels_;
  std::size_t position_ = 0;
};

}  // namespace

std::expected<ArgMatches, ArgsError> parse_args(Command root, std::span<const std::string> args, TextStyle style) {
  // Completes a copy taken by value, so the caller's command stays uncompleted and can be reused;
  // the parser points into this copy, which lives until the call returns.
  root.complete();
  return Parser(root, args, style).run();
}

// Completes its own copy, so the help lists the added help and version options and the help
// subcommand.
std::string render_help(Command root, HelpLength length, TextStyle style) {
  root.complete();
  return args_detail::help_text(root, length, style);
}

// The usage shown in the error is that of the root command.
ArgsError make_usage_error(Command root, ArgsErrorKind kind, std::string_view message, TextStyle style) {
  root.complete();
  return args_detail::usage_error(root, kind, message, {}, style);
}

}  // namespace velmora::platform
