#pragma once
// The argument groups that several commands share (search, show, pull and
// publish), their records, and the functions that define them on a command
// and fill the records from a parse result.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/cli/bind_error.hpp"
#include "velmora/platform/args.hpp"

namespace velmora::cli {

/// A public Sigstore service that a signature can be recorded with.
enum class SigstoreService : std::uint8_t { Tlog, Tsa };

/// What pull and oci pull download, and where to.
struct PullArgs {
  std::string identifier;
  std::optional<std::string> media_type;
  std::optional<std::string> output;  ///< "-" for standard output
  bool operator==(const PullArgs&) const = default;
};

/// What show and oci show print, and how.
struct ShowArgs {
  std::string identifier;
  std::optional<std::string> media_type;
  bool json = false;
  bool operator==(const ShowArgs&) const = default;
};

/// What search and oci search look for, and how they print it.
struct SearchArgs {
  std::string keyword;
  bool regex = false;
  std::uint64_t limit = 50;
  bool json = false;
  bool operator==(const SearchArgs&) const = default;
};

/// What oci export-layout and oci push publish, and how they sign it.
struct PublishArgs {
  std::string path;  ///< "-" for standard input
  std::string tag = "latest";
  std::optional<std::string> cosign_key;
  std::optional<std::string> cosign_public_key;
  std::vector<SigstoreService> sigstore_services;  ///< in command-line order
  std::optional<std::string> signing_config;
  bool operator==(const PublishArgs&) const = default;
};

/// Returns the command-line name and help line of a Sigstore service.
platform::PossibleValue sigstore_service_possible_value(SigstoreService service);

/// Returns "50", the default of `--limit`, made once and kept for the process.
const std::string& default_limit_text();

/// Returns `limit` when `text` is decimal digits, optionally after "+", of a
/// number below 2^64; nothing otherwise.
std::optional<std::uint64_t> parse_limit(std::string_view text);

/// Each returns `command` with the group's arguments added after its own.
platform::Command define_pull_args(platform::Command command);
platform::Command define_show_args(platform::Command command);
platform::Command define_search_args(platform::Command command);
/// Also sets an about text that the commands taking the group replace.
platform::Command define_publish_args(platform::Command command);

/// Each takes the group's values out of `matches` and returns the record;
/// fails with BindErrorKind::missing_required naming the first required
/// field that `matches` lacks.
std::expected<PullArgs, BindError> pull_args_from_matches(platform::ArgMatches& matches);
std::expected<ShowArgs, BindError> show_args_from_matches(platform::ArgMatches& matches);
std::expected<SearchArgs, BindError> search_args_from_matches(platform::ArgMatches& matches);
std::expected<PublishArgs, BindError> publish_args_from_matches(platform::ArgMatches& matches);

}  // namespace velmora::cli
