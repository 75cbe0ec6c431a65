/*
 * Runs search by handing the parsed arguments to the given search operation.
 */
#include "velmora/cli/registry_commands.hpp"

namespace velmora::cli {

CommandResult run_search(const SearchArgs& args, SearchOperation search) {
  return search(args.keyword, args.regex, args.limit, args.json);
}

}  // namespace velmora::cli
