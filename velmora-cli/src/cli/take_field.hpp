#pragma once
// Taking the fields of a command record out of a parse result, one after
// another by the arguments' identifiers; the first failure ends the reading.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/cli/bind_error.hpp"
#include "velmora/platform/args_matches.hpp"

namespace velmora::cli::fields {

inline BindError missing(std::string_view id) { return BindError{BindErrorKind::missing_required, std::string(id)}; }

/// Reads fields from one level's parse result into a record.
class Reader {
 public:
  explicit Reader(platform::ArgMatches& matches) : matches_(matches) {}

  /// A required text: fails when the parse result holds no value.
  Reader& text(std::string_view id, std::string& out) {
    return parsed(id, out, [](std::string value) { return std::optional(std::move(value)); });
  }

  /// A required value read by `parse`: fails when the parse result holds no
  /// value or `parse` gives nothing for it.
  template <typename T, typename Parse>
  Reader& parsed(std::string_view id, T& out, Parse parse) {
    if (error_) return *this;
    std::optional<std::string> value = matches_.take_value(id);
    std::optional<T> result;
    if (value) result = parse(std::move(*value));
    if (result) {
      out = std::move(*result);
    } else {
      error_ = missing(id);
    }
    return *this;
  }

  /// A flag: fails when the parse result holds none.
  Reader& flag(std::string_view id, bool& out) {
    if (error_) return *this;
    if (std::optional<bool> value = matches_.take_flag(id)) {
      out = *value;
    } else {
      error_ = missing(id);
    }
    return *this;
  }

  /// An optional text: its value or nothing; never fails.
  Reader& optional_text(std::string_view id, std::optional<std::string>& out) {
    if (!error_) out = matches_.take_value(id);
    return *this;
  }

  /// A list of texts in command-line order; never fails.
  Reader& list(std::string_view id, std::vector<std::string>& out) {
    if (!error_) out = matches_.take_values(id);
    return *this;
  }

  /// A record bound by its own function from the same parse result.
  template <typename T>
  Reader& record(T& out, std::expected<T, BindError> (*bind)(platform::ArgMatches&)) {
    if (error_) return *this;
    if (auto bound = bind(matches_)) {
      out = std::move(*bound);
    } else {
      error_ = std::move(bound.error());
    }
    return *this;
  }

  /// `value` when every field was read, otherwise the first failure.
  template <typename T>
  std::expected<T, BindError> finish(T value) {
    if (error_) return std::unexpected(std::move(*error_));
    return value;
  }

 private:
  platform::ArgMatches& matches_;
  std::optional<BindError> error_;
};

/// A binder of one subcommand's record from that subcommand's parse result.
template <typename T>
using Binder = std::expected<T, BindError> (*)(platform::ArgMatches&);

/// Binds the chosen subcommand of `matches` with the binder of its name.
/// Fails when no subcommand is chosen or its name has no binder.
template <typename T>
std::expected<T, BindError> chosen(platform::ArgMatches& matches,
                                   std::span<const std::pair<std::string_view, Binder<T>>> table) {
  auto sub = matches.take_subcommand();
  if (!sub) return std::unexpected(BindError{BindErrorKind::missing_subcommand, {}});
  for (const auto& [name, bind] : table) {
    if (name == sub->name) return bind(sub->matches);
  }
  return std::unexpected(BindError{BindErrorKind::invalid_subcommand, sub->name});
}

}  // namespace velmora::cli::fields
