// velmora oci search, oci show and oci pull: search, show and pull over the
// catalogs that oci add registered, with their own texts where nothing is
// found.

#include <fmt/format.h>

#include "commands/entry_search.hpp"
#include "commands/oci_registry_commands.hpp"
#include "commands/pull_entry.hpp"
#include "commands/registry_output.hpp"
#include "commands/show_entry.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/registry/entry_lookup.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::cli {
namespace {

// The entry `identifier` inside the OCI-registered catalogs, with the
// registry folder it was found in.
struct OciLookup {
  // The registry folder the entry was found in; show and pull read the entry through it.
  std::filesystem::path cache;
  registry::ResolvedEntry entry;
};

// Fails with a registry error when the registry folder is unknown, the lookup fails or the
// selection fails. Only identifiers under kOciIdentifierPrefix are resolved. An empty optional
// from the lookup means nothing was found, which gives the entry-not-found error.
std::expected<OciLookup, CliError> find_oci_entry(std::string_view identifier,
                                                  const std::optional<std::string>& media_type,
                                                  registry::SelectionUse use) {
  auto cache = registry::cache_dir();
  if (!cache) return std::unexpected(CliError::registry(cache.error()));
  auto found = registry::resolve_registry_for_lookup(identifier, *cache, kOciIdentifierPrefix);
  if (!found) return std::unexpected(CliError::registry(found.error()));
  if (!*found) {
    // The identifier appears twice through {0}, once by itself and once in the suggested oci
    // search command.
    return std::unexpected(CliError::entry_not_found(
        fmt::format("{0} — run `velmora oci search {0}` or `velmora oci add <name> <layout-dir>` first",
                    platform::shown_url(identifier))));
  }
  // The use, Show or Pull, is passed on to the selection together with any media type.
  auto selected = registry::select_entry(std::move(**found), media_type, *cache, use);
  if (!selected) return std::unexpected(CliError::registry(selected.error()));
  // The cache is moved only here, after select_entry has used it.
  return OciLookup{std::move(*cache), std::move(*selected)};
}

}  // namespace

// A failure to find the registry folder is returned before anything is written to standard output.
CommandResult run_oci_search(std::string_view keyword, bool regex, std::uint64_t limit, bool json) {
  auto cache = registry::cache_dir();
  if (!cache) return std::unexpected(CliError::registry(cache.error()));
  // Results go to descriptor 1, and the style is chosen for that same stream.
  platform::FdOutputSink out(1);
  return search_registry_entries(*cache, kOciIdentifierPrefix, SearchQuery{keyword, regex, limit, json},
                                 SearchTexts{"No OCI entries found matching \"{}\"."}, out,
                                 platform::TermStyle::for_stream(1));
}

CommandResult run_oci_show(const ShowArgs& args) {
  auto found = find_oci_entry(args.identifier, args.media_type, registry::SelectionUse::Show);
  if (!found) return std::unexpected(std::move(found.error()));
  platform::FdOutputSink out(1);
  return write_entry_text(found->entry, args.json, found->cache, out, platform::TermStyle::for_stream(1));
}

CommandResult run_oci_pull(const PullArgs& args) {
  auto found = find_oci_entry(args.identifier, args.media_type, registry::SelectionUse::Pull);
  if (!found) return std::unexpected(std::move(found.error()));
  platform::FdOutputSink out(1);
  // args.output is handed to pull_entry as where the pulled entry goes.
  return pull_entry(found->entry, args.output, found->cache, out, platform::TermStyle::for_stream(1));
}

}  // namespace velmora::cli
