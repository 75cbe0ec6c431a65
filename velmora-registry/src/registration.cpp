#include "velmora/registry/registration.hpp"

#include <utility>

#include <velmora/registry/bookkeeping.hpp>
#include <velmora/registry/registry_files.hpp>
#include <velmora/registry/registry_folder.hpp>

namespace velmora::registry {
namespace {

RegistrationRefusal store_failure(RegistryError error) {
  return RegistrationRefusal{RegistrationRefusal::Kind::Store, {}, std::move(error)};
}

// The entry of the registration, whose bytes have the content hash `hash`.
std::expected<model::CatalogEntry, RegistryError> registry_entry(const std::filesystem::path& folder,
                                                                 const CatalogRegistration& registration,
                                                                 const std::string& hash) {
  auto url = object_file_url(folder, hash);
  if (!url) return std::unexpected(std::move(url.error()));
  model::JsonObject extensions = set_registry_bookkeeping(registration.source, hash, registration.entry_count);
  model::JsonObject& bookkeeping = extensions.find(kBookkeepingMember)->as_object();
  for (const auto& [member, value] : registration.more_bookkeeping) bookkeeping.insert_or_assign(member, value);
  return new_registry_entry(registration.kind, registration.name, *url, std::move(extensions));
}

}  // namespace

std::optional<std::string> source_holder(std::span<const model::CatalogEntry> entries, std::string_view source) {
  const auto taken = find_by_url(entries, source);
  if (!taken) return std::nullopt;
  const model::OptionalText& name = entries[*taken].display_name;
  return name ? name->str() : std::string("?");
}

std::expected<void, RegistryError> keep_stored_catalog(const std::filesystem::path& folder, RegistryState& state,
                                                       std::string_view source, std::string_view bytes) {
  std::string hash = content_hash(bytes);
  if (auto stored = store_object(folder, hash, bytes); !stored) return stored;
  state.refs.insert_or_assign(std::string(source), std::move(hash));
  return {};
}

std::expected<void, RegistrationRefusal> register_catalog(const std::filesystem::path& folder,
                                                          const CatalogRegistration& registration) {
  const std::string hash = content_hash(registration.bytes);
  auto entry = registry_entry(folder, registration, hash);
  if (!entry) return std::unexpected(store_failure(std::move(entry.error())));
  return update_registry(
      folder,
      [&](RegistryState& state) -> std::expected<void, RegistrationRefusal> {
        auto& entries = state.registry.entries;
        if (find_by_name(entries, registration.name)) {
          return std::unexpected(RegistrationRefusal{RegistrationRefusal::Kind::NameTaken, {}, {}});
        }
        if (registration.refuse_registered_source) {
          if (auto holder = source_holder(entries, registration.source)) {
            return std::unexpected(RegistrationRefusal{RegistrationRefusal::Kind::SourceTaken, std::move(*holder), {}});
          }
        }
        if (auto kept = keep_stored_catalog(folder, state, registration.source, registration.bytes); !kept) {
          return std::unexpected(store_failure(std::move(kept.error())));
        }
        entries.push_back(*entry);
        return {};
      },
      store_failure);
}

}  // namespace velmora::registry
