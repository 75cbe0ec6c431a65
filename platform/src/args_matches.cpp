// The parse result of one command level.

#include "velmora/platform/args_matches.hpp"

#include <utility>

namespace velmora::platform {

ArgMatches::ArgMatches() = default;
ArgMatches::~ArgMatches() = default;
ArgMatches::ArgMatches(ArgMatches&&) noexcept = default;
ArgMatches& ArgMatches::operator=(ArgMatches&&) noexcept = default;

// insert_or_assign replaces any earlier entry with this identifier, whether that entry held values
// or a flag.
void ArgMatches::set_values(std::string id, std::vector<std::string> values) {
  values_.insert_or_assign(std::move(id), std::move(values));
}

void ArgMatches::set_flag(std::string id, bool value) { values_.insert_or_assign(std::move(id), value); }

void ArgMatches::set_subcommand(std::string name, ArgMatches matches) {
  subcommand_ = std::make_unique<SubcommandMatches>(SubcommandMatches{std::move(name), std::move(matches)});
}

bool ArgMatches::contains(std::string_view id) const { return values_.find(id) != values_.end(); }

// Keeps only the first value; the others are dropped together with the entry, so a second call
// returns nothing.
std::optional<std::string> ArgMatches::take_value(std::string_view id) {
  std::vector<std::string> values = take_values(id);
  if (values.empty()) return std::nullopt;
  return std::move(values.front());
}

// Taking removes the entry, so each identifier yields its values once; an entry holding a flag is
// left in place and gives an empty list.
std::vector<std::string> ArgMatches::take_values(std::string_view id) {
  auto it = values_.find(id);
  if (it == values_.end()) return {};
  auto* values = std::get_if<std::vector<std::string>>(&it->second);
  if (values == nullptr) return {};
  std::vector<std::string> taken = std::move(*values);
  values_.erase(it);
  return taken;
}

// Like `take_values`, removes the entry on success; an entry holding values is left in place and
// gives nothing.
std::optional<bool> ArgMatches::take_flag(std::string_view id) {
  auto it = values_.find(id);
  if (it == values_.end()) return std::nullopt;
  const bool* flag = std::get_if<bool>(&it->second);
  if (flag == nullptr) return std::nullopt;
  bool value = *flag;
  values_.erase(it);
  return value;
}

const std::string* ArgMatches::subcommand_name() const { return subcommand_ ? &subcommand_->name : nullptr; }

// Moves the subcommand's matches out and clears the pointer, so `subcommand_name` then returns
// null.
std::optional<SubcommandMatches> ArgMatches::take_subcommand() {
  if (!subcommand_) return std::nullopt;
  SubcommandMatches taken = std::move(*subcommand_);
  subcommand_.reset();
  return taken;
}

}  // namespace velmora::platform
