// velmora oci add: registers the catalog held by an OCI image layout on
// disk, stored as this program writes catalogs.

#include <fmt/format.h>

#include "commands/oci_registry_commands.hpp"
#include "commands/registry_output.hpp"
#include "velmora/oci/image_layout.hpp"
#include "velmora/oci/unpack.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_folder.hpp"
#include "velmora/registry/registry_update.hpp"

namespace velmora::cli {
namespace {

using platform::Style;

// The extensions of the registry entry: the bookkeeping of every registered
// catalog and where in which layout it was read.
model::JsonObject oci_bookkeeping(std::string_view source, std::string_view hash, std::size_t count,
                                  std::string_view layout_dir, std::string_view ref_text) {
  model::JsonObject extensions = registry::set_registry_bookkeeping(source, hash, count);
  model::JsonObject& bookkeeping = extensions.find(registry::kBookkeepingMember)->as_object();
  bookkeeping.insert_or_assign(registry::kSourceTypeMember, model::JsonValue(registry::kOciKind));
  bookkeeping.insert_or_assign(registry::kOciLayoutPathMember, model::JsonValue(layout_dir));
  bookkeeping.insert_or_assign(registry::kOciRefNameMember, model::JsonValue(ref_text));
  return extensions;
}

}  // namespace

CommandResult run_oci_add(std::string_view name, std::string_view layout_dir,
                          const std::optional<std::string>& ref_name) {
  auto set = oci::import_oci_layout(std::filesystem::path(layout_dir), ref_name);
  if (!set) {
    return std::unexpected(
        CliError::message(fmt::format("failed to import OCI layout from '{}': {}", layout_dir, set.error().text())));
  }
  auto catalog = oci::unpack_artifact_set(*set);
  if (!catalog) {
    return std::unexpected(
        CliError::message(fmt::format("failed to unpack catalog from OCI layout: {}", catalog.error().text())));
  }
  // What is stored is this program's own writing of the catalog, not a file
  // of the layout.
  const std::string bytes = registry::catalog_to_pretty_json(*catalog);
  const std::string hash = registry::content_hash(bytes);

  auto opened = open_registry_for_change();
  if (!opened) return std::unexpected(std::move(opened.error()));
  const std::filesystem::path& cache = opened->folder;
  if (registry::find_by_name(opened->registry.entries, name)) return std::unexpected(catalog_name_taken(name));
  if (auto stored = registry::store_object(cache, hash, bytes); !stored) {
    return std::unexpected(CliError::registry(stored.error()));
  }

  const std::string ref_text = ref_name.value_or("latest");
  const std::string source = fmt::format("oci+layout:{}:{}", layout_dir, ref_text);
  const std::size_t count = registry::count_artifact_entries_in_catalog(*catalog);
  auto object_url = registry::object_file_url(cache, hash);
  if (!object_url) return std::unexpected(CliError::registry(object_url.error()));
  const model::CatalogEntry entry = registry::new_registry_entry(
      registry::kOciKind, name, *object_url, oci_bookkeeping(source, hash, count, layout_dir, ref_text));

  // The mapping and the registration land together under the registry's
  // lock; a catalog registered under the same name meanwhile wins.
  auto saved = registry::update_registry(
      cache,
      [&](registry::RegistryState& state) -> CommandResult {
        if (registry::find_by_name(state.registry.entries, name)) return std::unexpected(catalog_name_taken(name));
        state.refs.insert_or_assign(source, hash);
        state.registry.entries.push_back(entry);
        return {};
      },
      CliError::registry);
  if (!saved) return saved;

  StandardOutput out;
  return out.print(fmt::format("{} \"{}\" added ({} entries, from OCI layout {}:{})\n", out.paint("\u2713", Style::Green),
                               out.paint(out.text(name), Style::Bold), count, out.text(layout_dir),
                               out.text(ref_text)));
}

}  // namespace velmora::cli
