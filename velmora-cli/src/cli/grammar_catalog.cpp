// The grammar of the catalog subcommands.

#include "cli/common_args.hpp"
#include "velmora/cli/grammar.hpp"

namespace velmora::cli {

using platform::Arg;
using platform::Command;

// The identifiers declared here (name, url, json, name_or_url) are the ones catalog_binders reads;
// renaming one side alone makes binding fail with missing_required.
platform::Command define_catalog_commands(platform::Command catalog) {
  // Both positionals are required, so the binder's two text reads find values once parsing
  // succeeds.
  catalog.subcommand(Command("add")
                         .arg(common_args::register_name())
                         .arg(Arg::positional("url", "URL")
                                  .required()
                                  .help("URL or path of the catalog, or a website or domain to discover it from"))
                         .about("Register a catalog from a URL, a domain or a file"));
  // The -j short form sets the same json flag that the list binder reads.
  catalog.subcommand(
      Command("list")
          .arg(Arg::flag("json", "json").short_name('j').help("Print the registry as a catalog document"))
          .about("List the registered catalogs"));
  catalog.subcommand(
      Command("remove")
          .arg(
              Arg::positional("name_or_url", "NAME_OR_URL").required().help("Registered name or source of the catalog"))
          .about("Remove a registered catalog"));
  catalog.subcommand(Command("update")
                         .arg(Arg::positional("name", "NAME").required().help("Registered name of the catalog"))
                         .about("Fetch a registered catalog again"));
  return catalog;
}

}  // namespace velmora::cli
