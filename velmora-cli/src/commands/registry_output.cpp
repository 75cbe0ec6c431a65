#include "commands/registry_output.hpp"

#include <fmt/format.h>

#include "velmora/registry/registry_folder.hpp"

namespace velmora::cli {

CliError catalog_name_taken(std::string_view name) {
  return CliError::message(fmt::format(
      "a catalog named \"{0}\" is already registered. Use `velmora catalog update {0}` to refresh it.", name));
}

CliError catalog_source_taken(std::string_view holder) {
  return CliError::message(
      fmt::format("URL is already registered as \"{0}\". Use `velmora catalog update {0}` to refresh it.", holder));
}

CliError registration_error(const registry::RegistrationRefusal& refusal, std::string_view name) {
  switch (refusal.kind) {
    case registry::RegistrationRefusal::Kind::NameTaken:
      return catalog_name_taken(name);
    case registry::RegistrationRefusal::Kind::SourceTaken:
      return catalog_source_taken(refusal.holder);
    case registry::RegistrationRefusal::Kind::Store:
      break;
  }
  return CliError::registry(refusal.error);
}

std::expected<OpenedRegistry, CliError> open_registry_for_change() {
  auto folder = registry::cache_dir();
  if (!folder) return std::unexpected(CliError::registry(folder.error()));
  if (auto created = registry::create_objects_folder(*folder); !created) {
    return std::unexpected(CliError::registry(created.error()));
  }
  auto registered = registry::load_registry(*folder);
  if (!registered) return std::unexpected(CliError::registry(registered.error()));
  return OpenedRegistry{std::move(*folder), std::move(*registered)};
}

CommandResult StandardOutput::print(std::string_view bytes) {
  if (auto written = sink_.write_all(bytes); !written) return std::unexpected(CliError::io(written.error()));
  return {};
}

}  // namespace velmora::cli
