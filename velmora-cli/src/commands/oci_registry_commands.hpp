#pragma once
// oci add, search, show and pull: the registry commands over catalogs
// registered from OCI image layouts. They print on the process's standard
// output themselves and return a command result, like the registry
// commands; the oci dispatcher reports their errors.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/cli/arg_groups.hpp"
#include "velmora/cli/cli_error.hpp"

namespace velmora::cli {

/// The beginning of the identifier of every catalog that oci add registers.
inline constexpr std::string_view kOciIdentifierPrefix = "urn:velmora:oci:";

/// Reads the catalog tagged `ref_name` (or the only one) from the image
/// layout in `layout_dir` and registers it under `name`, with the source
/// "oci+layout:{layout_dir}:{ref_name or latest}". Fails when the layout
/// cannot be read or unpacked, the name is taken, or the registry cannot be
/// written.
CommandResult run_oci_add(std::string_view name, std::string_view layout_dir,
                          const std::optional<std::string>& ref_name);

/// `search_registry` over the catalogs registered by oci add alone.
CommandResult run_oci_search(std::string_view keyword, bool regex, std::uint64_t limit, bool json);

/// `run_show` over the catalogs registered by oci add alone, without a scope.
CommandResult run_oci_show(const ShowArgs& args);

/// `run_pull` over the catalogs registered by oci add alone, without a
/// scope and without fetching catalog addresses.
CommandResult run_oci_pull(const PullArgs& args);

}  // namespace velmora::cli
