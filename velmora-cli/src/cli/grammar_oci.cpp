// The grammar of the oci subcommands.

#include "cli/common_args.hpp"
#include "velmora/cli/arg_groups.hpp"
#include "velmora/cli/grammar.hpp"

namespace velmora::cli {

using platform::Arg;
using platform::Command;

// Adds the nine oci subcommands under the names oci_binders lists and returns `oci`; every
// identifier declared here is one a binder reads.
platform::Command define_oci_commands(platform::Command oci) {
  oci.subcommand(
      Command("pack").arg(common_args::catalog_path()).about("Pack a catalog into the JSON artifact set the SDK uses"));
  oci.subcommand(Command("unpack")
                     .arg(Arg::positional("path", "PATH").required().help("Artifact set file, or '-' for stdin"))
                     .about("Unpack a JSON artifact set into a catalog"));
  // export-layout and push start from define_publish_args, so their binders can read the publish
  // record from the same level as the layout directory or target.
  oci.subcommand(
      define_publish_args(Command("export-layout"))
          .arg(Arg::positional("layout_dir", "LAYOUT_DIR").required().help("Directory to write the layout to"))
          .about("Write a catalog as an OCI image layout"));
  // unpack-layout and add share layout_dir and ref_name; add gives --ref-name the short form -r on
  // its own copy, since common_args builds a new Arg on every call.
  oci.subcommand(Command("unpack-layout")
                     .arg(common_args::layout_dir())
                     .arg(common_args::ref_name())
                     .about("Read the catalog out of an OCI image layout"));
  // to_oci_layout_path has no default, so the binder reads it as optional text; plain_http and
  // insecure are flags that the binder reads as booleans.
  oci.subcommand(define_publish_args(Command("push"))
                     .arg(Arg::positional("target", "TARGET")
                              .required()
                              .help("Target reference, for example registry.example.com/team/catalog"))
                     .arg(Arg::option("to_oci_layout_path", "to-oci-layout-path", "TO_OCI_LAYOUT_PATH")
                              .help("Copy to an OCI image layout directory instead of a registry"))
                     .arg(Arg::flag("plain_http", "plain-http").help("Use plain HTTP for the registry"))
                     .arg(Arg::flag("insecure", "insecure").help("Skip TLS verification"))
                     .about("Push a catalog to an OCI registry using oras"));
  oci.subcommand(Command("add")
                     .arg(common_args::register_name())
                     .arg(common_args::layout_dir())
                     .arg(common_args::ref_name().short_name('r'))
                     .about("Register a catalog from an OCI image layout"));
  // search, show and pull define their whole group at this level, as group_alternative in binding
  // expects when it binds the group from the subcommand's own matches.
  oci.subcommand(define_search_args(Command("search")).about("Search the catalogs registered from OCI layouts"));
  oci.subcommand(define_show_args(Command("show")).about("Show an entry of a catalog registered from an OCI layout"));
  oci.subcommand(
      define_pull_args(Command("pull")).about("Download an entry of a catalog registered from an OCI layout"));
  return oci;
}

}  // namespace velmora::cli
