// The grammar of the top subcommands and of the program level.

#include "cli/common_args.hpp"
#include "velmora/cli/arg_groups.hpp"
#include "velmora/cli/grammar.hpp"

namespace velmora::cli {
namespace {

using platform::Arg;
using platform::Command;

// Used for both about and long_about of verify, so the long text begins with the short one.
constexpr const char* verify_about = "Verify the trust manifests of a catalog's entries";

// Added only to top-level show and pull, whose binders read it as optional text after their group.
Arg scope_arg() {
  return Arg::option("scope", "scope", "SCOPE")
      .short_name('s')
      .help("Only look in this registered catalog (name or source), or in this catalog URL");
}

}  // namespace

// Adds the eight top subcommands under the names command_binders lists; oci and catalog are marked
// subcommand_required before their nested commands are added.
platform::Command define_commands(platform::Command root) {
  root.subcommand(Command("validate")
                      .arg(common_args::catalog_path())
                      .arg(common_args::json_report())
                      .about("Validate a catalog against the specification"));
  root.subcommand(
      Command("verify")
          .arg(common_args::catalog_path())
          .arg(common_args::json_report())
          .arg(Arg::option("did_documents", "did-document", "DID=PATH")
                   .repeatable()
                   .help("Use this DID document instead of fetching it, as DID=PATH (repeatable)"))
          .arg(Arg::flag("offline", "offline")
                   .help("Never fetch DID documents; manifests without a supplied document are "
                         "inconclusive"))
          .arg(Arg::flag("strict", "strict").help("Also exit 1 when a signed manifest could not be fully verified"))
          .about(verify_about)
          .long_about(std::string(verify_about) +
                      "\n\nChecks each manifest's release binding, its did-web-v1 signature "
                      "against the signer's did:web document, and its validity period, and checks "
                      "inline data against the entry digest. Exits 1 if any check fails."));
  root.subcommand(Command("format").arg(common_args::catalog_path()).about("Pretty-print a catalog"));
  // define_oci_commands returns the Command it was given with its subcommands added, so about is
  // set on that result.
  root.subcommand(define_oci_commands(Command("oci").subcommand_required()).about("Package catalogs as OCI artifacts"));
  root.subcommand(
      define_catalog_commands(Command("catalog").subcommand_required()).about("Manage the registered catalogs"));
  root.subcommand(define_search_args(Command("search")).about("Search the registered catalogs"));
  root.subcommand(define_show_args(Command("show")).arg(scope_arg()).about("Show an entry"));
  root.subcommand(define_pull_args(Command("pull")).arg(scope_arg()).about("Download an entry"));
  return root;
}

// Subcommands are defined first, then the program-level about, long_about and version are set on
// the same root.
platform::Command define_cli(platform::Command root) {
  root = define_commands(std::move(root));
  root.about("Inspect, validate, publish and consume Velmora documents")
      .long_about(
          "Inspect, validate, publish and consume Velmora documents.\n\n"
          "Use '-' as a path to read from stdin.")
      .version("0.4.0");
  return root;
}

// Builds a fresh grammar rooted at "velmora" on each call; parse_cli_args and cli_short_help each
// build their own.
platform::Command build_cli_command() { return define_cli(platform::Command("velmora")); }

}  // namespace velmora::cli
