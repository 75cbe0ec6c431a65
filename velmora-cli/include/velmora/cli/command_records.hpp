#pragma once
// The parsed command line as plain records: one alternative per subcommand,
// one field per argument, named by the argument's identifier.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmora/cli/arg_groups.hpp"

namespace velmora::cli {

/// The subcommands of `velmora oci`.
struct OciCommand {
  struct Pack {
    std::string path;  ///< catalog file, "-" for standard input
    bool operator==(const Pack&) const = default;
  };
  struct Unpack {
    std::string path;  ///< artifact set file, "-" for standard input
    bool operator==(const Unpack&) const = default;
  };
  struct ExportLayout {
    PublishArgs publish;
    std::string layout_dir;
    bool operator==(const ExportLayout&) const = default;
  };
  struct UnpackLayout {
    std::string layout_dir;
    std::optional<std::string> ref_name;
    bool operator==(const UnpackLayout&) const = default;
  };
  struct Push {
    PublishArgs publish;
    std::string target;
    std::optional<std::string> to_oci_layout_path;
    bool plain_http = false;
    bool insecure = false;
    bool operator==(const Push&) const = default;
  };
  struct Add {
    std::string name;
    std::string layout_dir;
    std::optional<std::string> ref_name;
    bool operator==(const Add&) const = default;
  };
  struct Search {
    SearchArgs args;
    bool operator==(const Search&) const = default;
  };
  struct Show {
    ShowArgs args;
    bool operator==(const Show&) const = default;
  };
  struct Pull {
    PullArgs args;
    bool operator==(const Pull&) const = default;
  };

  std::variant<Pack, Unpack, ExportLayout, UnpackLayout, Push, Add, Search, Show, Pull> value;
  bool operator==(const OciCommand&) const = default;
};

/// The subcommands of `velmora catalog`.
struct CatalogCommand {
  struct Add {
    std::string name;
    std::string url;  ///< URL or path of the catalog, or a website or domain
    bool operator==(const Add&) const = default;
  };
  struct List {
    bool json = false;
    bool operator==(const List&) const = default;
  };
  struct Remove {
    std::string name_or_url;
    bool operator==(const Remove&) const = default;
  };
  struct Update {
    std::string name;
    bool operator==(const Update&) const = default;
  };

  std::variant<Add, List, Remove, Update> value;
  bool operator==(const CatalogCommand&) const = default;
};

/// The top subcommands of `velmora`.
struct Command {
  struct Validate {
    std::string path;  ///< "-" for standard input
    bool json = false;
    bool operator==(const Validate&) const = default;
  };
  struct Verify {
    std::string path;  ///< "-" for standard input
    bool json = false;
    std::vector<std::string> did_documents;  ///< "DID=PATH" items, unsplit, in order
    bool offline = false;
    bool strict = false;
    bool operator==(const Verify&) const = default;
  };
  struct Format {
    std::string path;  ///< "-" for standard input
    bool operator==(const Format&) const = default;
  };
  struct Oci {
    OciCommand command;
    bool operator==(const Oci&) const = default;
  };
  struct Catalog {
    CatalogCommand command;
    bool operator==(const Catalog&) const = default;
  };
  struct Search {
    SearchArgs args;
    bool operator==(const Search&) const = default;
  };
  struct Show {
    ShowArgs args;
    std::optional<std::string> scope;
    bool operator==(const Show&) const = default;
  };
  struct Pull {
    PullArgs args;
    std::optional<std::string> scope;
    bool operator==(const Pull&) const = default;
  };

  std::variant<Validate, Verify, Format, Oci, Catalog, Search, Show, Pull> value;
  bool operator==(const Command&) const = default;
};

/// The parsed command line.
struct Cli {
  std::optional<Command> command;  ///< nothing when the command line names no subcommand
  bool operator==(const Cli&) const = default;
};

}  // namespace velmora::cli
