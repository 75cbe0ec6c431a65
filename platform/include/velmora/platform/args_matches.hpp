#pragma once
// The result of parsing a command line: the values of each argument of one
// command level, keyed by the argument's identifier, and the chosen
// subcommand with the result of its own level. Readers take values out.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::platform {

struct SubcommandMatches;

/// The values of one command level.
class ArgMatches {
 public:
  ArgMatches();
  ~ArgMatches();
  ArgMatches(ArgMatches&&) noexcept;
  ArgMatches& operator=(ArgMatches&&) noexcept;

  /// Records the values of an argument, in command-line order, replacing any.
  void set_values(std::string id, std::vector<std::string> values);
  /// Records the value of a flag, replacing any.
  void set_flag(std::string id, bool value);
  /// Records the chosen subcommand and the result of its level.
  void set_subcommand(std::string name, ArgMatches matches);

  /// True when the argument `id` holds a value or a flag.
  bool contains(std::string_view id) const;
  /// Removes the values of `id` and returns the first; nothing when `id` holds no value.
  std::optional<std::string> take_value(std::string_view id);
  /// Removes the values of `id` and returns all of them; empty when `id` holds no value.
  std::vector<std::string> take_values(std::string_view id);
  /// Removes the flag `id` and returns it; nothing when `id` holds no flag.
  std::optional<bool> take_flag(std::string_view id);
  /// The name of the chosen subcommand, or null when there is none.
  const std::string* subcommand_name() const;
  /// Removes the chosen subcommand and returns it; nothing when there is none.
  std::optional<SubcommandMatches> take_subcommand();

 private:
  std::map<std::string, std::variant<bool, std::vector<std::string>>, std::less<>> values_;
  std::unique_ptr<SubcommandMatches> subcommand_;
};

/// A chosen subcommand: its name and the values of its level.
struct SubcommandMatches {
  std::string name;
  ArgMatches matches;
};

}  // namespace velmora::platform
