// velmora search: the artifact entries of every registered catalog whose
// identifier, name, description or tags hold the keyword, as a table or as
// a catalog document.

#include "commands/entry_search.hpp"
#include "velmora/cli/registry_commands.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::cli {

CommandResult search_registry(std::string_view keyword, bool regex, std::uint64_t limit, bool json) {
  auto cache = registry::cache_dir();
  if (!cache) return std::unexpected(CliError::registry(std::move(cache.error())));
  platform::FdOutputSink out(1);
  return search_registry_entries(*cache, std::nullopt, SearchQuery{keyword, regex, limit, json},
                                 SearchTexts{"No entries found matching \"{}\"."}, out,
                                 platform::TermStyle::for_stream(1));
}

}  // namespace velmora::cli
