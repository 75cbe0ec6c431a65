/*
 * Registers catalogs in the local registry and records updates to them. A catalog's bytes are
 * stored as an object named by their content hash, and the refs map the source to that hash. An
 * entry is then appended to the listing, with the object's file URL as its URL and bookkeeping
 * (source, hash, count) in its extensions. All changes run inside update_registry callbacks, which
 * check name and source conflicts against the state read there and turn failures into
 * RegistrationRefusal values, with store errors as the Store kind. Fetched catalogs are first
 * walked by a resolver to store their objects and count artifacts, and record_catalog_update
 * rewrites an entry only while it is still the one that was fetched.
 */
#include "velmora/registry/registration.hpp"

#include <utility>

#include <fmt/format.h>

#include "velmora/discover/shown_url.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::registry {
namespace {

// A Store refusal carries the failing error and no holder name.
RegistrationRefusal store_failure(RegistryError error) {
  return RegistrationRefusal{RegistrationRefusal::Kind::Store, {}, std::move(error)};
}

// The entry of the registration, whose bytes have the content hash `hash`.
std::expected<model::CatalogEntry, RegistryError> registry_entry(const std::filesystem::path& folder,
                                                                 const CatalogRegistration& registration,
                                                                 const std::string& hash) {
  auto url = object_file_url(folder, hash);
  if (!url) return std::unexpected(std::move(url.error()));
  // Starts from the standard bookkeeping for source, hash and count. more_bookkeeping then adds
  // members, or overwrites same-named ones, inside the kBookkeepingMember object that
  // set_registry_bookkeeping is relied on to create.
  model::JsonObject extensions = set_registry_bookkeeping(registration.source, hash, registration.entry_count);
  model::JsonObject& bookkeeping = extensions.find(kBookkeepingMember)->as_object();
  for (const auto& [member, value] : registration.more_bookkeeping) bookkeeping.insert_or_assign(member, value);
  // The entry's URL is the file URL of the object stored under hash, so the entry points at the
  // stored bytes rather than at its source.
  return new_registry_entry(registration.kind, registration.name, *url, std::move(extensions));
}

// A refusal that carries neither a holder name nor an error.
RegistrationRefusal refusal(RegistrationRefusal::Kind kind) { return RegistrationRefusal{kind, {}, {}}; }

// The bookkeeping members of a catalog registered from an image layout,
// besides the four of every entry.
model::JsonObject oci_layout_bookkeeping(std::string_view layout_dir, std::string_view ref_name) {
  model::JsonObject bookkeeping;
  bookkeeping.insert_or_assign(kSourceTypeMember, model::JsonValue(kOciKind));
  bookkeeping.insert_or_assign(kOciLayoutPathMember, model::JsonValue(layout_dir));
  bookkeeping.insert_or_assign(kOciRefNameMember, model::JsonValue(ref_name));
  return bookkeeping;
}

// Whether `entry` is still the registered catalog that was fetched.
bool is_fetched_registration(const model::CatalogEntry& entry, const FetchedRegistration& fetched) {
  // Identifier, source URL and content hash must all still agree. An entry with no readable
  // bookkeeping counts as changed.
  const std::optional<RegistryBookkeeping> bookkeeping = read_registry_bookkeeping(entry);
  return entry.identifier.view() == fetched.identifier && bookkeeping && bookkeeping->source_url == fetched.source &&
         bookkeeping->content_hash == fetched.content_hash;
}

}  // namespace

std::expected<OpenedRegistry, RegistryError> open_registry_for_change() {
  auto folder = cache_dir();
  if (!folder) return std::unexpected(std::move(folder.error()));
  // The registry and objects folders are made before the listing is read, so a missing listing
  // then loads as a new registry.
  if (auto created = create_objects_folder(*folder); !created) return std::unexpected(std::move(created.error()));
  auto registered = load_registry(*folder);
  if (!registered) return std::unexpected(std::move(registered.error()));
  return OpenedRegistry{std::move(*folder), std::move(*registered)};
}

std::expected<std::optional<std::string>, RegistryError> registered_source_holder(const std::filesystem::path& folder,
                                                                                  std::string_view source) {
  auto registry = load_registry(folder);
  if (!registry) return std::unexpected(std::move(registry.error()));
  return source_holder(registry->entries, source);
}

// Names the entry already registered for source: its display name, or "?" when it has none.
// Returns nothing when no entry has that URL.
std::optional<std::string> source_holder(std::span<const model::CatalogEntry> entries, std::string_view source) {
  const auto taken = find_by_url(entries, source);
  if (!taken) return std::nullopt;
  const model::OptionalText& name = entries[*taken].display_name;
  return name ? name->str() : std::string("?");
}

std::expected<void, RegistryError> keep_stored_catalog(const std::filesystem::path& folder, RegistryState& state,
                                                       std::string_view source, const std::string& hash,
                                                       std::string_view bytes) {
  // The ref is recorded only after the object is stored, so refs name only hashes whose store call
  // succeeded. A ref already held for source is replaced.
  if (auto stored = store_object(folder, hash, bytes); !stored) return stored;
  state.refs.insert_or_assign(std::string(source), hash);
  return {};
}

std::expected<void, RegistrationRefusal> register_catalog(const std::filesystem::path& folder,
                                                          const CatalogRegistration& registration) {
  // The hash and entry are built before the registry is opened for update, so the update callback
  // only checks conflicts and stores.
  const auto hash = content_hash(registration.bytes);
  if (!hash) return std::unexpected(store_failure(hash.error()));
  auto entry = registry_entry(folder, registration, *hash);
  if (!entry) return std::unexpected(store_failure(std::move(entry.error())));
  return update_registry(
      folder,
      [&](RegistryState& state) -> std::expected<void, RegistrationRefusal> {
        auto& entries = state.registry.entries;
        // A taken name is checked first, so a registration that clashes on both name and source is
        // refused as NameTaken.
        if (find_by_name(entries, registration.name)) {
          return std::unexpected(refusal(RegistrationRefusal::Kind::NameTaken));
        }
        if (registration.refuse_registered_source) {
          if (auto holder = source_holder(entries, registration.source)) {
            return std::unexpected(RegistrationRefusal{RegistrationRefusal::Kind::SourceTaken, std::move(*holder), {}});
          }
        }
        if (auto kept = keep_stored_catalog(folder, state, registration.source, *hash, registration.bytes); !kept) {
          return std::unexpected(store_failure(std::move(kept.error())));
        }
        // Objects met while walking a fetched catalog are kept alongside the catalog's own object.
        if (registration.fetched != nullptr) {
          if (auto kept = keep_fetched_objects(folder, state, *registration.fetched); !kept) {
            return std::unexpected(store_failure(std::move(kept.error())));
          }
        }
        // The entry is appended last, only once every store in the callback has succeeded.
        entries.push_back(*entry);
        return {};
      },
      store_failure);
}

std::expected<StoredCatalog, RegistryError> store_and_count_catalog(Resolver resolver, std::string_view source,
                                                                    std::string_view bytes) {
  // Only the count of the artifacts is wanted: no entry is gathered.
  resolver.gathering.at_most = 0;
  // Storing walks the catalog with the resolver, which fills in its artifact count and fetched
  // objects.
  auto hash = store_fetched_catalog(resolver, source, bytes);
  if (!hash) return std::unexpected(std::move(hash.error()));
  const std::size_t count = resolver.artifact_entries;
  // Both are taken before the resolver is moved into take_resolver_warnings, whose gathered
  // entries (none here) are dropped.
  FetchedObjects fetched = std::move(resolver.fetched);
  (void)take_resolver_warnings(std::move(resolver));
  return StoredCatalog{std::move(*hash), count, std::move(fetched)};
}

std::expected<std::size_t, RegistrationRefusal> register_fetched_catalog(const std::filesystem::path& folder,
                                                                         Resolver resolver, std::string_view name,
                                                                         std::string_view source,
                                                                         std::string_view bytes) {
  auto stored = store_and_count_catalog(std::move(resolver), source, bytes);
  if (!stored) return std::unexpected(store_failure(std::move(stored.error())));
  // Fetched catalogs are registered as the local kind, refused when their source is already
  // registered, and bring along the objects stored while counting. stored outlives the call, so
  // the pointer stays good.
  auto registered = register_catalog(folder, {.kind = kLocalKind,
                                              .name = name,
                                              .source = source,
                                              .bytes = bytes,
                                              .entry_count = stored->entry_count,
                                              .more_bookkeeping = {},
                                              .refuse_registered_source = true,
                                              .fetched = &stored->fetched});
  if (!registered) return std::unexpected(std::move(registered.error()));
  return stored->entry_count;
}

std::string oci_layout_source(std::string_view layout_dir, std::string_view ref_name) {
  // For example, a layout folder "/srv/lay" with ref "v1" gives the prefix followed by
  // "/srv/lay:v1".
  return fmt::format("{}{}:{}", discover::kOciLayoutSourcePrefix, layout_dir, ref_name);
}

std::expected<std::size_t, RegistrationRefusal> register_layout_catalog(const std::filesystem::path& folder,
                                                                        std::string_view name,
                                                                        std::string_view layout_dir,
                                                                        std::string_view ref_name,
                                                                        const model::Velmora& catalog) {
  // What is stored is this program's own writing of the catalog, not a file
  // of the layout.
  const std::string bytes = catalog_to_pretty_json(catalog);
  const std::string source = oci_layout_source(layout_dir, ref_name);
  // The count comes from the parsed catalog rather than from a walk, and the layout's path and ref
  // go into the bookkeeping.
  const std::size_t count = count_artifact_entries_in_catalog(catalog);
  // A layout source may be registered again under another name, since refuse_registered_source is
  // false here.
  auto registered = register_catalog(folder, {.kind = kOciKind,
                                              .name = name,
                                              .source = source,
                                              .bytes = bytes,
                                              .entry_count = count,
                                              .more_bookkeeping = oci_layout_bookkeeping(layout_dir, ref_name),
                                              .refuse_registered_source = false});
  if (!registered) return std::unexpected(std::move(registered.error()));
  return count;
}

std::expected<void, RegistrationRefusal> record_catalog_update(const std::filesystem::path& folder,
                                                               const FetchedRegistration& fetched,
                                                               std::string_view bytes, std::uint64_t entry_count,
                                                               const FetchedObjects& walked) {
  // The hash, object URL, bookkeeping and timestamp are all worked out before the update, so the
  // callback does only checks and stores.
  const auto hash = content_hash(bytes);
  if (!hash) return std::unexpected(store_failure(hash.error()));
  auto object_url = object_file_url(folder, *hash);
  if (!object_url) return std::unexpected(store_failure(std::move(object_url.error())));
  const model::JsonObject extensions = set_registry_bookkeeping(fetched.source, *hash, entry_count);
  const std::string updated_at = current_timestamp();
  return update_registry(
      folder,
      [&](RegistryState& state) -> std::expected<void, RegistrationRefusal> {
        const auto at = find_by_name(state.registry.entries, fetched.name);
        // A catalog removed since it was fetched is NotRegistered. One whose identifier, source or
        // hash has moved on is Changed, so an entry changed in the meantime is left as it is.
        if (!at) return std::unexpected(refusal(RegistrationRefusal::Kind::NotRegistered));
        model::CatalogEntry& entry = state.registry.entries[*at];
        if (!is_fetched_registration(entry, fetched)) {
          return std::unexpected(refusal(RegistrationRefusal::Kind::Changed));
        }
        // The catalog and the walked objects are stored even when the content is unchanged.
        if (auto kept = keep_stored_catalog(folder, state, fetched.source, *hash, bytes); !kept) {
          return std::unexpected(store_failure(std::move(kept.error())));
        }
        if (auto kept = keep_fetched_objects(folder, state, walked); !kept) {
          return std::unexpected(store_failure(std::move(kept.error())));
        }
        // Content that is already the recorded one leaves the entry as it is.
        if (fetched.content_hash == *hash) return {};
        entry.url = *object_url;
        entry.extensions = extensions;
        entry.updated_at = updated_at;
        return {};
      },
      store_failure);
}

}  // namespace velmora::registry
