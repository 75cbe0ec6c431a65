// velmora search: the artifact entries of every registered catalog whose
// identifier, name, description or tags hold the keyword, as a table or as
// a catalog document.

#include "commands/entry_search.hpp"
#include "lib/keep_until_exit.hpp"
#include "velmora/cli/registry_commands.hpp"
#include "velmora/registry/entry_lookup.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::cli {

CommandResult search_registry(std::string_view keyword, bool regex, std::uint64_t limit, bool json) {
  auto cache = registry::cache_dir();
  if (!cache) return std::unexpected(CliError::registry(std::move(cache.error())));
  auto entries = registry::resolve_registry_entries(*cache, std::nullopt);
  if (!entries) return std::unexpected(CliError::registry(std::move(entries.error())));
  // The entries of every registered catalog: freed by the process's end at once.
  const auto& kept = keep_until_exit(std::move(*entries));
  platform::FdOutputSink out(1);
  return print_search_result(kept, SearchQuery{keyword, regex, limit, json},
                             SearchTexts{"No entries found matching \"{}\"."}, out, platform::TermStyle::for_stream(1));
}

}  // namespace velmora::cli
