// Binding the parse result of the velmora grammar into the command records.

#include "velmora/cli/binding.hpp"

#include <algorithm>
#include <array>

#include "cli/take_field.hpp"

namespace velmora::cli {
namespace {

using platform::ArgMatches;

// Pairs a subcommand name with the function that binds its record; fields::chosen walks a table of
// these in order and calls the first binder whose name equals the chosen subcommand.
template <typename T>
using Entry = std::pair<std::string_view, fields::Binder<T>>;

// Wraps a group record bound from the whole level as one alternative.
template <typename Outer, typename Alternative, typename Args>
std::expected<Outer, BindError> group_alternative(ArgMatches& matches,
                                                  std::expected<Args, BindError> (*bind)(ArgMatches&)) {
  // The alternative's args are bound from this same level's matches, so the group's arguments sit
  // directly on this subcommand; a failure inside `bind` is carried out through finish.
  Alternative alternative;
  fields::Reader read(matches);
  read.record(alternative.args, bind);
  return read.finish(Outer{std::move(alternative)});
}

// The names here must be the ones define_oci_commands declares: a chosen name with no entry fails
// with invalid_subcommand, and the array size is the count of entries listed.
constexpr std::array<Entry<OciCommand>, 9> oci_binders{{
    {"pack",
     [](ArgMatches& m) {
       OciCommand::Pack pack;
       return fields::Reader(m).text("path", pack.path).finish(OciCommand{std::move(pack)});
     }},
    {"unpack",
     [](ArgMatches& m) {
       OciCommand::Unpack unpack;
       return fields::Reader(m).text("path", unpack.path).finish(OciCommand{std::move(unpack)});
     }},
    {"export-layout",
     [](ArgMatches& m) {
       OciCommand::ExportLayout layout;
       // The publish record is read first from the same matches, then the layout directory; once
       // one field fails, Reader skips the rest and finish returns that first failure.
       return fields::Reader(m)
           .record(layout.publish, publish_args_from_matches)
           .text("layout_dir", layout.layout_dir)
           .finish(OciCommand{std::move(layout)});
     }},
    {"unpack-layout",
     [](ArgMatches& m) {
       OciCommand::UnpackLayout layout;
       return fields::Reader(m)
           .text("layout_dir", layout.layout_dir)
           .optional_text("ref_name", layout.ref_name)
           .finish(OciCommand{std::move(layout)});
     }},
    {"push",
     [](ArgMatches& m) {
       OciCommand::Push push;
       // Reader::flag fails when the matches hold no value for the id, so plain_http and insecure
       // must stay declared in the push grammar even though they are optional to type.
       return fields::Reader(m)
           .record(push.publish, publish_args_from_matches)
           .text("target", push.target)
           .optional_text("to_oci_layout_path", push.to_oci_layout_path)
           .flag("plain_http", push.plain_http)
           .flag("insecure", push.insecure)
           .finish(OciCommand{std::move(push)});
     }},
    {"add",
     [](ArgMatches& m) {
       OciCommand::Add add;
       return fields::Reader(m)
           .text("name", add.name)
           .text("layout_dir", add.layout_dir)
           .optional_text("ref_name", add.ref_name)
           .finish(OciCommand{std::move(add)});
     }},
    {"search",
     [](ArgMatches& m) { return group_alternative<OciCommand, OciCommand::Search>(m, search_args_from_matches); }},
    {"show", [](ArgMatches& m) { return group_alternative<OciCommand, OciCommand::Show>(m, show_args_from_matches); }},
    {"pull", [](ArgMatches& m) { return group_alternative<OciCommand, OciCommand::Pull>(m, pull_args_from_matches); }},
}};

constexpr std::array<Entry<CatalogCommand>, 4> catalog_binders{{
    {"add",
     [](ArgMatches& m) {
       CatalogCommand::Add add;
       return fields::Reader(m).text("name", add.name).text("url", add.url).finish(CatalogCommand{std::move(add)});
     }},
    {"list",
     [](ArgMatches& m) {
       CatalogCommand::List list;
       return fields::Reader(m).flag("json", list.json).finish(CatalogCommand{list});
     }},
    {"remove",
     [](ArgMatches& m) {
       CatalogCommand::Remove remove;
       return fields::Reader(m).text("name_or_url", remove.name_or_url).finish(CatalogCommand{std::move(remove)});
     }},
    {"update",
     [](ArgMatches& m) {
       CatalogCommand::Update update;
       return fields::Reader(m).text("name", update.name).finish(CatalogCommand{std::move(update)});
     }},
}};

// Also used by cli_from_matches to decide, before any binding, whether the chosen name is a known
// top-level subcommand.
constexpr std::array<Entry<Command>, 8> command_binders{{
    {"validate",
     [](ArgMatches& m) {
       Command::Validate validate;
       return fields::Reader(m)
           .text("path", validate.path)
           .flag("json", validate.json)
           .finish(Command{std::move(validate)});
     }},
    {"verify",
     [](ArgMatches& m) {
       Command::Verify verify;
       return fields::Reader(m)
           .text("path", verify.path)
           .flag("json", verify.json)
           .list("did_documents", verify.did_documents)
           .flag("offline", verify.offline)
           .flag("strict", verify.strict)
           .finish(Command{std::move(verify)});
     }},
    {"format",
     [](ArgMatches& m) {
       Command::Format format;
       return fields::Reader(m).text("path", format.path).finish(Command{std::move(format)});
     }},
    {"oci",
     [](ArgMatches& m) {
       Command::Oci oci;
       // Recurses into oci_command_from_matches, which takes the nested subcommand out of the oci
       // level's matches; without one the result is missing_subcommand.
       return fields::Reader(m).record(oci.command, oci_command_from_matches).finish(Command{std::move(oci)});
     }},
    {"catalog",
     [](ArgMatches& m) {
       Command::Catalog catalog;
       return fields::Reader(m)
           .record(catalog.command, catalog_command_from_matches)
           .finish(Command{std::move(catalog)});
     }},
    {"search", [](ArgMatches& m) { return group_alternative<Command, Command::Search>(m, search_args_from_matches); }},
    {"show",
     [](ArgMatches& m) {
       Command::Show show;
       return fields::Reader(m)
           .record(show.args, show_args_from_matches)
           .optional_text("scope", show.scope)
           .finish(Command{std::move(show)});
     }},
    {"pull",
     [](ArgMatches& m) {
       Command::Pull pull;
       return fields::Reader(m)
           .record(pull.args, pull_args_from_matches)
           .optional_text("scope", pull.scope)
           .finish(Command{std::move(pull)});
     }},
}};

}  // namespace

// With no subcommand, or a name not in command_binders, this returns an empty Cli without binding
// anything; for example, running just "velmora" gives Cli{} with no command.
std::expected<Cli, BindError> cli_from_matches(ArgMatches& matches) {
  const std::string* name = matches.subcommand_name();
  if (name == nullptr) return Cli{};
  const bool known = std::ranges::any_of(command_binders, [&](const auto& entry) { return entry.first == *name; });
  if (!known) return Cli{};
  // The name is read before this call because commands_from_matches takes the subcommand out of
  // `matches`; a binding failure is passed up unchanged.
  auto command = commands_from_matches(matches);
  if (!command) return std::unexpected(std::move(command.error()));
  return Cli{std::move(*command)};
}

// All three entry points share fields::chosen, each given the matches of the level whose
// subcommand it binds.
std::expected<Command, BindError> commands_from_matches(ArgMatches& matches) {
  return fields::chosen<Command>(matches, command_binders);
}

std::expected<OciCommand, BindError> oci_command_from_matches(ArgMatches& matches) {
  return fields::chosen<OciCommand>(matches, oci_binders);
}

std::expected<CatalogCommand, BindError> catalog_command_from_matches(ArgMatches& matches) {
  return fields::chosen<CatalogCommand>(matches, catalog_binders);
}

}  // namespace velmora::cli
