/*
 * Turns command failures into the text and exit status the CLI reports: registry errors map onto
 * CLI error kinds, text() prefixes a few kinds, and a failed result becomes one "error:" line with
 * status 1.
 */
#include "velmora/cli/cli_error.hpp"

#include <fmt/format.h>

namespace velmora::cli {

std::string CliError::text() const {
  switch (kind) {
    case Kind::CatalogNotFound:
      return fmt::format("catalog not found: {}", detail);
    case Kind::EntryNotFound:
      return fmt::format("entry not found: {}", detail);
    case Kind::CacheDir:
      return fmt::format("cache directory error: {}", detail);
    case Kind::Http:
    case Kind::Json:
    case Kind::Io:
    case Kind::Regex:
    case Kind::Message:
      break;
  }
  // The remaining kinds already hold their whole message in detail, shown unchanged.
  return detail;
}

CliError CliError::registry(registry::RegistryError e) {
  switch (e.kind) {
    case registry::RegistryError::Kind::CacheDir:
      return cache_dir(std::move(e.detail));
    case registry::RegistryError::Kind::Io:
      return {Kind::Io, std::move(e.detail)};
    case registry::RegistryError::Kind::Json:
      return {Kind::Json, std::move(e.detail)};
    case registry::RegistryError::Kind::Message:
      break;
  }
  // Message, and any kind value the switch does not match, becomes a plain message.
  return message(std::move(e.detail));
}

RunOutcome report_command_result(const CommandResult& result, CommandStreams streams) {
  if (result) return 0;
  return status_after(write_line(streams.error, "error: {}", result.error().text()), 1);
}

}  // namespace velmora::cli
