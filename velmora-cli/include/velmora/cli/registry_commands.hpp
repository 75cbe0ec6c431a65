#pragma once
// The commands of the local registry: catalog add, list, remove and update,
// search, show and pull. They print their progress and results on the
// process's standard output themselves and return a command result.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/cli/arg_groups.hpp"
#include "velmora/cli/cli_error.hpp"

namespace velmora::cli {

/// Registers the catalog found at `url` under `name`; fails with the
/// registry's, the fetch's or the reader's error.
CommandResult run_catalog_add(std::string_view name, std::string_view url);
/// Prints the registered catalogs, as JSON when `json`; fails when the
/// registry cannot be read.
CommandResult run_catalog_list(bool json);
/// Removes the catalog registered under the name or source URL
/// `name_or_url`; fails when none is.
CommandResult run_catalog_remove(std::string_view name_or_url);
/// Fetches the catalog registered under `name` again; fails when none is or
/// the fetch fails.
CommandResult run_catalog_update(std::string_view name);

/// The search that `run_search` runs: keyword, regex flag, limit, json flag.
using SearchOperation = CommandResult (*)(std::string_view keyword, bool regex, std::uint64_t limit, bool json);
/// Returns what `search` returns for the four values of `args`.
CommandResult run_search(const SearchArgs& args, SearchOperation search);
/// Prints the entries of the registered catalogs that match `keyword`;
/// fails when the registry cannot be read or the pattern is invalid.
CommandResult search_registry(std::string_view keyword, bool regex, std::uint64_t limit, bool json);

/// Prints the entry named by `args`, within the catalog `scope` when given;
/// fails when no such entry is registered.
CommandResult run_show(const ShowArgs& args, const std::optional<std::string>& scope);
/// Writes the entry named by `args`, within the catalog `scope` when given;
/// fails when no such entry is registered or its content cannot be written.
CommandResult run_pull(const PullArgs& args, const std::optional<std::string>& scope);

}  // namespace velmora::cli
