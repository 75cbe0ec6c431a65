/*
 * Turns registry refusals into the command errors users see, opens the registry for change with
 * its error wrapped as a command error, and writes `StandardOutput`'s bytes straight to descriptor
 * 1. Catalog names and holders pass through `platform::shown_url`, or `discover::shown_source` for
 * a name nobody registered, before they are formatted into a message.
 */
#include "commands/registry_output.hpp"

#include <utility>

#include <fmt/format.h>

#include "velmora/discover/shown_url.hpp"
#include "velmora/platform/shown_url.hpp"

namespace velmora::cli {

// The `{0}` index puts the name in twice: once quoted, and once in the suggested update command.
CliError catalog_name_taken(std::string_view name) {
  return CliError::message(
      fmt::format("a catalog named \"{0}\" is already registered. Use `velmora catalog update {0}` to refresh it.",
                  platform::shown_url(name)));
}

// `holder` is the name the source is already registered under, so the hint points at updating that
// catalog rather than the one asked for.
CliError catalog_source_taken(std::string_view holder) {
  return CliError::message(
      fmt::format("URL is already registered as \"{0}\". Use `velmora catalog update {0}` to refresh it.",
                  platform::shown_url(holder)));
}

// Unlike the other refusals, this one is a catalog-not-found error, not a plain message.
CliError catalog_not_registered(std::string_view name) {
  return CliError::catalog_not_found(fmt::format(
      "no catalog named \"{}\". Use `velmora catalog list` to see registered catalogs.", discover::shown_source(name)));
}

CliError registration_error(const registry::RegistrationRefusal& refusal, std::string_view name) {
  // Each refusal kind except Store gets its own message; Store leaves the switch and falls to the
  // registry error below.
  switch (refusal.kind) {
    case registry::RegistrationRefusal::Kind::NameTaken:
      return catalog_name_taken(name);
    case registry::RegistrationRefusal::Kind::SourceTaken:
      return catalog_source_taken(refusal.holder);
    case registry::RegistrationRefusal::Kind::NotRegistered:
      return catalog_not_registered(name);
    case registry::RegistrationRefusal::Kind::Changed:
      return CliError::message(
          fmt::format("catalog \"{}\" changed while it was being updated", platform::shown_url(name)));
    case registry::RegistrationRefusal::Kind::Store:
      break;
  }
  // Reached only for Store, which carries the registry's own error.
  return CliError::registry(refusal.error);
}

std::expected<registry::OpenedRegistry, CliError> open_registry_for_change() {
  auto opened = registry::open_registry_for_change();
  if (!opened) return std::unexpected(CliError::registry(opened.error()));
  return std::move(*opened);
}

CommandResult StandardOutput::print(std::string_view bytes) {
  // The sink's I/O failure becomes `CliError::io`; success gives an empty result.
  if (auto written = sink_.write_all(bytes); !written) return std::unexpected(CliError::io(written.error()));
  return {};
}

}  // namespace velmora::cli
