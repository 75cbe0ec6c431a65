// The shared argument groups: search, show, pull and publish.

#include "velmora/cli/arg_groups.hpp"

#include <array>
#include <limits>

#include <fmt/format.h>

#include "cli/take_field.hpp"

namespace velmora::cli {
namespace {

using platform::Arg;

// Both define_publish_args and sigstore_service_named walk this array. A SigstoreService left out
// of it would never be offered in help and never accepted by binding. Its order is the order the
// possible values are listed.
constexpr std::array all_sigstore_services{SigstoreService::Tlog, SigstoreService::Tsa};

// The parser's value check for --limit. It defers to parse_limit, so the parser and
// search_args_from_matches accept exactly the same texts. The message states the full range, 0 to
// 18446744073709551615.
std::expected<void, std::string> check_limit(std::string_view text) {
  if (parse_limit(text)) return {};
  return std::unexpected(
      fmt::format("expected a whole number from 0 to {}", std::numeric_limits<std::uint64_t>::max()));
}

// The Sigstore service of a command-line name.
std::optional<SigstoreService> sigstore_service_named(std::string_view name) {
  // The names come from sigstore_service_possible_value, so help text and binding share one
  // spelling per service.
  for (SigstoreService service : all_sigstore_services) {
    if (sigstore_service_possible_value(service).name == name) return service;
  }
  return std::nullopt;
}

}  // namespace

// The switch has no default, so the compiler can warn when an enumerator lacks a case.
platform::PossibleValue sigstore_service_possible_value(SigstoreService service) {
  switch (service) {
    case SigstoreService::Tlog:
      return {"tlog", "Record each signature in the public Rekor transparency log (permanent and public)"};
    case SigstoreService::Tsa:
      return {"tsa", "Get an RFC 3161 timestamp from the Sigstore timestamp authority (sends only a hash)"};
  }
  // Reached only by a value outside the enumerators, such as an integer cast to SigstoreService;
  // it gives an empty PossibleValue.
  return {};
}

const std::string& default_limit_text() {
  // The function-local static is built once, on first call, and lives for the process. The
  // reference given to default_value therefore never dangles.
  static const std::string text = std::to_string(std::uint64_t{50});
  return text;
}

// One leading "+" is dropped, so "+7" gives 7 but "++7" fails at the second "+". "" and "+" alone
// give nothing. Leading zeros pass, so "007" gives 7. Minus signs, spaces and other signs fail.
std::optional<std::uint64_t> parse_limit(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Overflow is checked before multiplying. For "18446744073709551615", the last step has value
    // 1844674407370955161 and (max-5)/10 equals that, so it is accepted. For a final digit 6,
    // (max-6)/10 is 1844674407370955160, which is smaller, so nothing is returned.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

platform::Command define_pull_args(platform::Command command) {
  // The group's arguments are appended after whatever the command already defines.
  command.arg(Arg::positional("identifier", "IDENTIFIER").required().help("Identifier of the entry"))
      .arg(Arg::option("media_type", "media-type", "MEDIA_TYPE")
               .short_name('m')
               .help("Pull the entry of this media type when the identifier names a catalog"))
      .arg(Arg::option("output", "output", "OUTPUT")
               .short_name('o')
               .help("File or directory to write to, or '-' for stdout"));
  return command;
}

platform::Command define_show_args(platform::Command command) {
  command.arg(Arg::positional("identifier", "IDENTIFIER").required().help("Identifier of the entry"))
      .arg(Arg::option("media_type", "media-type", "MEDIA_TYPE")
               .short_name('m')
               .help("Show the entry of this media type when the identifier names a catalog"))
      .arg(Arg::flag("json", "json").short_name('j').help("Print the entry as JSON"));
  return command;
}

platform::Command define_search_args(platform::Command command) {
  // The default passes through check_limit like a typed value, so binding can always parse it.
  command
      .arg(Arg::positional("keyword", "KEYWORD")
               .required()
               .help("Text to look for in identifiers, names, descriptions and tags"))
      .arg(Arg::flag("regex", "regex").short_name('r').help("Treat the keyword as a regular expression"))
      .arg(Arg::option("limit", "limit", "LIMIT")
               .short_name('n')
               .default_value(default_limit_text())
               .value_check(check_limit)
               .help("Maximum number of results"))
      .arg(Arg::flag("json", "json").short_name('j').help("Print the results as a catalog document"));
  return command;
}

platform::Command define_publish_args(platform::Command command) {
  // The possible values are listed in all_sigstore_services order.
  std::vector<platform::PossibleValue> services;
  for (SigstoreService service : all_sigstore_services) {
    services.push_back(sigstore_service_possible_value(service));
  }
  // Each signing option other than --tag requires --cosign-key. --sigstore-services also excludes
  // --signing-config. Being repeatable with ',' as delimiter, "--sigstore-services tlog,tsa" and
  // two separate uses both collect into one list.
  command.arg(Arg::positional("path", "PATH").required().help("Catalog file, or '-' for stdin"))
      .arg(Arg::option("tag", "tag", "TAG").default_value("latest").help("Tag to give the catalog in the layout"))
      .arg(Arg::option("cosign_key", "cosign-key", "COSIGN_KEY")
               .help("Sign trust manifests with this Cosign private key"))
      .arg(Arg::option("cosign_public_key", "cosign-public-key", "COSIGN_PUBLIC_KEY")
               .requires_arg("cosign_key")
               .help("Public key to attach next to the signatures (defaults to the one for "
                     "--cosign-key)"))
      .arg(Arg::option("sigstore_services", "sigstore-services", "SIGSTORE_SERVICES")
               .repeatable()
               .value_delimiter(',')
               .possible_values(std::move(services))
               .requires_arg("cosign_key")
               .conflicts_with("signing_config")
               .help("Public Sigstore services to record signatures with, comma-separated. "
                     "Without this option or --signing-config, signing uses no Sigstore service"))
      .arg(Arg::option("signing_config", "signing-config", "PATH")
               .requires_arg("cosign_key")
               .help("Cosign signing config to sign with instead, for example a private Sigstore "
                     "deployment"));
  // The long about is set empty, leaving only this about text for the commands that take the group
  // to replace.
  command.about("What `oci export-layout` and `oci push` publish, and how").long_about("");
  return command;
}

std::expected<PullArgs, BindError> pull_args_from_matches(platform::ArgMatches& matches) {
  PullArgs args;
  fields::Reader read(matches);
  // Field names match the identifiers given in define_pull_args; a mismatch would surface as
  // missing_required.
  read.text("identifier", args.identifier)
      .optional_text("media_type", args.media_type)
      .optional_text("output", args.output);
  return read.finish(std::move(args));
}

std::expected<ShowArgs, BindError> show_args_from_matches(platform::ArgMatches& matches) {
  ShowArgs args;
  fields::Reader read(matches);
  read.text("identifier", args.identifier).optional_text("media_type", args.media_type).flag("json", args.json);
  return read.finish(std::move(args));
}

std::expected<SearchArgs, BindError> search_args_from_matches(platform::ArgMatches& matches) {
  SearchArgs args;
  fields::Reader read(matches);
  // The parser has checked the value (or the default); one that does not read
  // as a limit means the parse result is not this grammar's.
  read.text("keyword", args.keyword)
      .flag("regex", args.regex)
      .parsed("limit", args.limit, [](const std::string& text) { return parse_limit(text); })
      .flag("json", args.json);
  return read.finish(std::move(args));
}

std::expected<PublishArgs, BindError> publish_args_from_matches(platform::ArgMatches& matches) {
  PublishArgs args;
  // The services are first read as their command-line names, then mapped to SigstoreService values
  // below.
  std::vector<std::string> services;
  fields::Reader read(matches);
  read.text("path", args.path)
      .text("tag", args.tag)
      .optional_text("cosign_key", args.cosign_key)
      .optional_text("cosign_public_key", args.cosign_public_key)
      .list("sigstore_services", services)
      .optional_text("signing_config", args.signing_config);
  // Names are appended in command-line order, so args.sigstore_services keeps the order given.
  for (const std::string& name : services) {
    // The parser accepts only the services' names; another name means the
    // parse result is not this grammar's.
    const std::optional<SigstoreService> service = sigstore_service_named(name);
    // An unknown name is reported as a missing sigstore_services field.
    if (!service) return std::unexpected(fields::missing("sigstore_services"));
    args.sigstore_services.push_back(*service);
  }
  return read.finish(std::move(args));
}

}  // namespace velmora::cli
