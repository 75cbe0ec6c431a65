#include "commands/registry_output.hpp"

#include <fmt/format.h>

namespace velmora::cli {

CliError from_registry(const registry::RegistryError& error) {
  switch (error.kind) {
    case registry::RegistryError::Kind::CacheDir:
      return CliError::cache_dir(error.detail);
    case registry::RegistryError::Kind::Io:
      return CliError{CliError::Kind::Io, error.detail};
    case registry::RegistryError::Kind::Json:
      return CliError{CliError::Kind::Json, error.detail};
    case registry::RegistryError::Kind::Message:
      break;
  }
  return CliError::message(error.detail);
}

CliError catalog_name_taken(std::string_view name) {
  return CliError::message(fmt::format(
      "a catalog named \"{0}\" is already registered. Use `velmora catalog update {0}` to refresh it.", name));
}

CommandResult StandardOutput::print(std::string_view bytes) {
  if (auto written = sink_.write_all(bytes); !written) return std::unexpected(CliError::io(written.error()));
  return {};
}

}  // namespace velmora::cli
