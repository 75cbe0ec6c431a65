// velmora show: one entry of the registered catalogs, as a labelled block
// or as its JSON.

#include "commands/show_entry.hpp"
#include "velmora/cli/registry_commands.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/registry/entry_lookup.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::cli {

CommandResult run_show(const ShowArgs& args, const std::optional<std::string>& scope) {
  auto cache = registry::cache_dir();
  if (!cache) return std::unexpected(CliError::registry(std::move(cache.error())));
  // With a scope, the identifier is looked up through that scope's source; otherwise through the
  // registry as a whole.
  auto found = scope ? registry::resolve_scope_source(args.identifier, *scope, *cache)
                     : registry::resolve_registry_for_lookup(args.identifier, *cache, std::nullopt);
  if (!found) return std::unexpected(CliError::registry(std::move(found.error())));
  // A lookup that succeeds but finds nothing becomes an entry-not-found error naming the
  // identifier as `shown_url` shows it.
  if (!*found) return std::unexpected(CliError::entry_not_found(platform::shown_url(args.identifier)));
  // The found entry is moved into the selection together with the requested media type, for
  // showing.
  auto selected = registry::select_entry(std::move(**found), args.media_type, *cache, registry::SelectionUse::Show);
  if (!selected) return std::unexpected(CliError::registry(std::move(selected.error())));
  // The entry is printed straight to descriptor 1, styled for that stream.
  platform::FdOutputSink out(1);
  return write_entry_text(*selected, args.json, *cache, out, platform::TermStyle::for_stream(1));
}

}  // namespace velmora::cli
