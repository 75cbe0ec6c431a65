#pragma once
// Arguments that several velmora commands define alike.

#include "velmora/platform/args_grammar.hpp"

namespace velmora::cli::common_args {

/// The catalog file to read, `<PATH>`, "-" for standard input.
inline platform::Arg catalog_path() {
  return platform::Arg::positional("path", "PATH").required().help("Catalog file, or '-' for stdin");
}

/// The name a catalog is registered under, `<NAME>`.
inline platform::Arg register_name() {
  return platform::Arg::positional("name", "NAME").required().help("Name to register the catalog under");
}

/// An OCI image layout directory to read, `<LAYOUT_DIR>`.
inline platform::Arg layout_dir() {
  return platform::Arg::positional("layout_dir", "LAYOUT_DIR").required().help("OCI image layout directory");
}

/// The tag to read from an OCI image layout, `--ref-name <REF_NAME>`.
inline platform::Arg ref_name() {
  return platform::Arg::option("ref_name", "ref-name", "REF_NAME")
      .help("Tag to read (default: the first manifest in the layout)");
}

/// The JSON report flag of validate and verify, `--json`.
inline platform::Arg json_report() { return platform::Arg::flag("json", "json").help("Print the report as JSON"); }

}  // namespace velmora::cli::common_args
