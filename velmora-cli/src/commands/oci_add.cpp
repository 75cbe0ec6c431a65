// velmora oci add: registers the catalog held by an OCI image layout on
// disk, stored as this program writes catalogs.

#include <fmt/format.h>

#include "commands/oci_failure.hpp"
#include "commands/oci_registry_commands.hpp"
#include "commands/registry_output.hpp"
#include "velmora/discover/shown_url.hpp"
#include "velmora/oci/image_layout.hpp"
#include "velmora/oci/unpack.hpp"
#include "velmora/platform/shown_url.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registration.hpp"

namespace velmora::cli {

using platform::Style;

CommandResult run_oci_add(std::string_view name, std::string_view layout_dir,
                          const std::optional<std::string>& ref_name) {
  auto set = oci::import_oci_layout(std::filesystem::path(layout_dir), ref_name);
  if (!set) {
    return std::unexpected(CliError::message(oci_failure_text(
        fmt::format("failed to import OCI layout from '{}'", discover::shown_source(layout_dir)), set.error())));
  }
  auto catalog = oci::unpack_artifact_set(*set);
  if (!catalog) {
    return std::unexpected(
        CliError::message(fmt::format("failed to unpack catalog from OCI layout: {}", catalog.error().text())));
  }

  auto opened = open_registry_for_change();
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (registry::find_by_name(opened->registry.entries, name)) return std::unexpected(catalog_name_taken(name));

  // The mapping and the registration land together under the registry's
  // lock; a catalog registered under the same name meanwhile wins. A source
  // registered already is registered again.
  const std::string ref_text = ref_name.value_or("latest");
  auto count = registry::register_layout_catalog(opened->folder, name, layout_dir, ref_text, *catalog);
  if (!count) return std::unexpected(registration_error(count.error(), name));

  // The folder and the ref as the catalog's source shows them everywhere.
  const std::string shown_source = discover::shown_location(registry::oci_layout_source(layout_dir, ref_text));
  StandardOutput out;
  return out.print(
      fmt::format("{} \"{}\" added ({} entries, from OCI layout {})\n", out.paint("\u2713", Style::Green),
                  out.paint(out.text(platform::shown_url(name)), Style::Bold), *count,
                  out.text(std::string_view(shown_source).substr(discover::kOciLayoutSourcePrefix.size()))));
}

}  // namespace velmora::cli
