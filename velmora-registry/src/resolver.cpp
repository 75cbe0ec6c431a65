#include "velmora/registry/resolver.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "velmora/discover/location.hpp"
#include "velmora/discover/shown_url.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/held_bytes.hpp"
#include "velmora/model/json_writer.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_folder.hpp"
#include "velmora/registry/registry_update.hpp"
#include "velmora/registry/warning.hpp"

namespace velmora::registry {
namespace {

// No bound on what is read.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// How often a walk looks for an object that it found missing again, in the
// registry's files as read again, before it takes them for still changing.
constexpr int kLookAgainRounds = 3;

// The place of a catalog read from `object` at `source`.
SharedPlace make_place(std::string_view source, std::string object, std::optional<std::string> registration,
                       SharedPlace parent) {
  return std::make_shared<const CatalogPlace>(
      CatalogPlace{std::string(source), std::move(object), std::move(registration), std::move(parent)});
}

// Reads `bytes` as a catalog document, counted, and figures what holding it
// takes: its catalog, and the `kept` bytes of text it was read from.
LoadedDocument parse_document(Resolver& resolver, std::string_view bytes, std::size_t kept) {
  ++resolver.documents_parsed;
  auto catalog = model::load_catalog_from_slice(bytes);
  if (!catalog) return LoadedDocument{kept, 0, std::unexpected(RegistryError::json(catalog.error()))};
  auto parsed = std::make_shared<const model::Velmora>(std::move(*catalog));
  const std::size_t held = model::held_bytes(*parsed) + kept;
  return LoadedDocument{kept, held, std::move(parsed)};
}

// The document whose bytes, of content hash `hash`, are `bytes`: parsed
// unless the resolver read a document of that hash already.
const LoadedDocument& document_of_bytes(Resolver& resolver, std::string_view hash, std::string_view bytes) {
  auto found = resolver.documents.find(hash);
  if (found == resolver.documents.end()) {
    found = resolver.documents.emplace(std::string(hash), parse_document(resolver, bytes, bytes.size())).first;
  }
  return found->second;
}

// The stored object `hash` as a document, read and parsed once; nullptr,
// with nothing kept, when it holds more than `limit` bytes. Fails when it
// cannot be read (tried again at the next meeting).
std::expected<const LoadedDocument*, RegistryError> stored_document(Resolver& resolver, std::string_view hash,
                                                                    std::size_t limit) {
  if (auto found = resolver.documents.find(hash); found != resolver.documents.end()) return &found->second;
  auto read = read_cached_catalog_at_most(resolver.cache, hash, limit);
  if (!read) return std::unexpected(std::move(read.error()));
  if (read->more) return nullptr;
  return &document_of_bytes(resolver, hash, read->bytes);
}

// The catalog given inline by `entry`'s data, read and parsed once; `owner`
// holds the entry.
const LoadedDocument& inline_document(Resolver& resolver, const std::shared_ptr<const void>& owner,
                                      const model::CatalogEntry& entry) {
  const model::JsonValue* data = &*entry.data;
  auto found = resolver.inline_catalogs.find(data);
  if (found == resolver.inline_catalogs.end()) {
    // The data's own catalog is kept alive with it: no other value can take its address.
    InlineCatalog loaded{std::shared_ptr<const model::JsonValue>(owner, data),
                         parse_document(resolver, model::to_json(*data, model::JsonLayout::Compact), 0)};
    found = resolver.inline_catalogs.emplace(data, std::move(loaded)).first;
  }
  return found->second.document;
}

// Stores `bytes`, of content hash `hash`, fetched from `source` (unless an
// object of that hash is there), and records them in the resolver.
std::expected<void, RegistryError> store_fetched_object(Resolver& resolver, std::string_view source,
                                                        const std::string& hash, std::string bytes) {
  if (auto stored = store_object(resolver.cache, hash, bytes); !stored) return stored;
  resolver.refs.insert_or_assign(std::string(source), hash);
  resolver.fetched.mappings.insert_or_assign(std::string(source), hash);
  if (!resolver.fetched.objects.contains(hash)) resolver.fetched.objects.emplace(hash, std::move(bytes));
  return {};
}

// The location `url`, named by the catalog at `parent`, that cannot be
// loaded for `error`, found out by receiving `received` bytes.
LoadedLocation failed_location(std::string_view url, const SharedPlace& parent, RegistryError error,
                               std::size_t received = 0) {
  return LoadedLocation{make_place(url, {}, std::nullopt, parent), std::unexpected(std::move(error)), received};
}

// The location `url`, named by the catalog at `parent`, that the reference
// map maps to the object `hash`.
LoadedLocation mapped_location(std::string_view url, const std::string& hash, const SharedPlace& parent) {
  return LoadedLocation{make_place(url, hash, std::nullopt, parent), hash, 0};
}

// The document at a nested catalog's location, named by the catalog at
// `parent`, not yet loaded in this resolver: offline its mapping; online
// fetched, read as a catalog and, when it is one, stored.
LoadedLocation load_nested_location(Resolver& resolver, const std::string& url, const SharedPlace& parent) {
  if (!resolver.client) {
    auto found = resolver.refs.find(url);
    if (found == resolver.refs.end()) {
      return failed_location(
          url, parent,
          RegistryError::message(fmt::format("{} is not in the local cache; run `velmora catalog update`",
                                             discover::bounded_shown_url(url))));
    }
    resolver.looked_up.insert(url);
    return mapped_location(url, found->second, parent);
  }
  // A catalog names this file: a FIFO or a device there is refused.
  auto read = resolver.read_location(url, discover::LocalFile::Regular);
  if (!read) return failed_location(url, parent, from_location_error(read.error()), read.error().received);
  const std::size_t received = read->received;
  if (read->more) {
    return failed_location(url, parent, from_location_error(discover::larger_than_cap_error(url)), received);
  }
  auto hash = content_hash(read->bytes);
  if (!hash) return failed_location(url, parent, std::move(hash.error()), received);
  // What is no catalog is not stored; its error is the document's.
  if (document_of_bytes(resolver, *hash, read->bytes).catalog) {
    if (auto stored = store_fetched_object(resolver, url, *hash, std::move(read->bytes)); !stored) {
      return failed_location(url, parent, std::move(stored.error()), received);
    }
  }
  return LoadedLocation{make_place(url, {}, std::nullopt, parent), std::move(*hash), received};
}

// Gives the location `location` of the current walk the object `hash` that
// the reference map names there now, for the catalog at `parent`. Its
// address stays where it was: the key of `loaded` that views it is kept.
void map_location_anew(Resolver& resolver, LoadedLocation& location, const std::string& hash,
                       const SharedPlace& parent) {
  auto node = resolver.loaded.extract(location.place->source);
  node.mapped() = mapped_location(node.key(), hash, parent);
  node.key() = node.mapped().place->source;
  resolver.loaded.insert(std::move(node));
}

// Stops the walk below the current top catalog at `entry` of the catalog
// at `source`, which would take it past its `limit`, with the one warning.
void cut_walk(Resolver& resolver, const model::CatalogEntry& entry, std::string_view source, std::string_view limit) {
  resolver.spent.cut = true;
  resolver.warnings.add(
      fmt::format("skipping nested catalog \"{}\" of {} and every later one: the walk reached its limit of {}",
                  entry.identifier.view(), discover::bounded_shown_location(source), limit));
}

// What the walk below the current top catalog may still read and hold, in
// bytes; no limit outside such a walk.
std::size_t bytes_left(const Resolver& resolver, bool bounded) {
  return bounded ? resolver.bounds.nested_bytes - resolver.spent.nested_bytes : kNoLimit;
}

// Stops the walk at `entry` of the catalog at `source`: reading or holding
// what is behind it takes more bytes than the walk has left.
void cut_at_byte_bound(Resolver& resolver, const model::CatalogEntry& entry, std::string_view source) {
  cut_walk(resolver, entry, source, fmt::format("{} bytes of nested catalogs", resolver.bounds.nested_bytes));
}

// Pays `bytes` of the walk's byte bound for what is behind `entry` of the
// catalog at `source`; false, with the walk cut, when they take it past.
bool pay_bytes(Resolver& resolver, std::size_t bytes, const model::CatalogEntry& entry, std::string_view source) {
  if (bytes > bytes_left(resolver, true)) {
    cut_at_byte_bound(resolver, entry, source);
    return false;
  }
  resolver.spent.nested_bytes += bytes;
  return true;
}

// Pays `bytes` for `item` (a location read, a document held) once per
// walk, when `bounded`: `paid` holds what the walk paid for.
template <class T>
bool pay_once(Resolver& resolver, bool bounded, std::set<const T*>& paid, const T& item, std::size_t bytes,
              const model::CatalogEntry& entry, std::string_view source) {
  if (!bounded || paid.contains(&item)) return true;
  if (!pay_bytes(resolver, bytes, entry, source)) return false;
  paid.insert(&item);
  return true;
}

// What a walk pays for the location `location`, whose document holds `size`
// bytes (0 for none): every byte received to read it, and at least the
// document's own (all that an offline walk looks at); and the bytes of its
// address, which the walk holds until it ends (and records, for a document
// it stores), however short the answer.
std::size_t location_cost(const LoadedLocation& location, std::size_t size) {
  return std::max(location.received, size) + location.place->source.size();
}

// The registration of `identifier` in the listing as the walk last read it;
// nullptr when there is none (the first one of an identifier counts).
const model::CatalogEntry* registration_seen(Resolver& resolver, std::string_view identifier) {
  RegistrySeen& seen = resolver.seen;
  if (seen.by_identifier.empty()) {
    for (const model::CatalogEntry& entry : seen.listing->entries) {
      seen.by_identifier.try_emplace(entry.identifier.view(), &entry);
    }
  }
  const auto found = seen.by_identifier.find(identifier);
  return found == seen.by_identifier.end() ? nullptr : found->second;
}

// Whether the way down to the catalog at `place` is in the registry as the
// walk last read it: each registration on it still registered with the
// same object from the same source, each location on it mapped to the same
// object. A step with no object (the registry document, a catalog whose
// place a caller gave, one fetched) is no part of what can change.
bool way_still_there(Resolver& resolver, const CatalogPlace* place) {
  for (; place != nullptr; place = place->parent.get()) {
    if (place->registration) {
      const model::CatalogEntry* now = registration_seen(resolver, *place->registration);
      const std::optional<RegistryBookkeeping> bookkeeping =
          now != nullptr ? read_registry_bookkeeping(*now) : std::nullopt;
      if (!bookkeeping || !bookkeeping->content_hash || !bookkeeping->source_url ||
          !names_same_object(*bookkeeping->content_hash, place->object) || *bookkeeping->source_url != place->source) {
        return false;
      }
    } else if (!place->object.empty()) {
      const auto found = resolver.refs.find(place->source);
      if (found == resolver.refs.end() || !names_same_object(found->second, place->object)) return false;
    }
  }
  return true;
}

// Where a walk found an object missing: at the registration `registration`
// (an entry of the registry document), or else at the location `url`.
struct MissingAt {
  const model::CatalogEntry* registration = nullptr;
  std::string_view url;
};

// What the registry names at a place where a walk found an object missing.
struct NamedNow {
  enum class Kind : std::uint8_t {
    Missing,  ///< the object is missing from the registry as it is now
    Gone,     ///< the way down to it is no longer in the registry
    Named,    ///< the registry names this object there now
  };
  Kind kind = Kind::Missing;
  /// When named: the object's content hash (as the registry records it).
  std::string hash;
  /// When named at a registration: the registration now, in `listing`.
  const model::CatalogEntry* registration = nullptr;
  std::shared_ptr<const model::Velmora> listing;
};

// What the registry's files, as the walk last read them, name at `at` below
// the catalog at `parent`.
NamedNow named_in_seen(Resolver& resolver, const CatalogPlace& parent, const MissingAt& at) {
  if (!way_still_there(resolver, &parent)) return NamedNow{NamedNow::Kind::Gone};
  if (at.registration != nullptr) {
    const model::CatalogEntry* now = registration_seen(resolver, at.registration->identifier.view());
    if (now == nullptr) return NamedNow{NamedNow::Kind::Gone};
    const std::optional<RegistryBookkeeping> bookkeeping = read_registry_bookkeeping(*now);
    std::string hash = bookkeeping && bookkeeping->content_hash ? std::string(*bookkeeping->content_hash) : "";
    return NamedNow{NamedNow::Kind::Named, std::move(hash), now, resolver.seen.listing};
  }
  const auto found = resolver.refs.find(std::string(at.url));
  if (found == resolver.refs.end()) return NamedNow{NamedNow::Kind::Missing};
  resolver.looked_up.insert(found->first);
  return NamedNow{NamedNow::Kind::Named, found->second};
}

// Reads the registry's files again, whose versions were `version` just
// before; false when they cannot be read.
bool read_registry_again(Resolver& resolver, const RegistryVersion& version) {
  auto state = read_registry_state(resolver.cache);
  if (!state) return false;
  resolver.seen.version = version;
  resolver.seen.listing = std::make_shared<const model::Velmora>(std::move(state->registry));
  resolver.seen.by_identifier.clear();
  resolver.refs = std::move(state->refs);
  return true;
}

// The one place where a walk decides about an object it found missing at
// `at` below the catalog at `parent`: `failed` is the object it could not
// read, nothing when the reference map as it read it named none. Readers
// take no lock, so the registry is looked at as it is now: its files are
// read again when they changed since the walk read them (or the walk holds
// no listing yet). Missing when they did not change and name the same
// object, or name none, or when the walk may not read them again; when
// read again, a decision other than an object named holds only if the
// files did not change meanwhile, else they are read once more, and taken
// as still changing (gone) after a few rounds.
NamedNow look_again(Resolver& resolver, const CatalogPlace& parent, const MissingAt& at,
                    std::optional<std::string_view> failed) {
  if (!resolver.seen.may_read_again) return NamedNow{NamedNow::Kind::Missing};
  for (int round = 0; round < kLookAgainRounds; ++round) {
    const RegistryVersion before = registry_version(resolver.cache);
    const bool again = before != resolver.seen.version || !resolver.seen.listing;
    if (again && !read_registry_again(resolver, before)) return NamedNow{NamedNow::Kind::Missing};
    NamedNow now = named_in_seen(resolver, parent, at);
    if (now.kind == NamedNow::Kind::Named && !again && failed && names_same_object(now.hash, *failed)) {
      return NamedNow{NamedNow::Kind::Missing};
    }
    if (!again || now.kind == NamedNow::Kind::Named || registry_version(resolver.cache) == before) return now;
  }
  return NamedNow{NamedNow::Kind::Gone};
}

// Where the catalog behind a catalog-typed entry is: the object of a
// content hash (loaded from `location` when an entry's url names it), or,
// without one, the entry's inline data.
struct NestedPlace {
  std::optional<std::string> hash;
  SharedPlace place;
  LoadedLocation* location = nullptr;
  /// For a registration that the listing names another object for now:
  /// the registration now, in `listing`.
  const model::CatalogEntry* registration = nullptr;
  std::shared_ptr<const model::Velmora> listing;
  /// The error of an object missing where the registry no longer leads:
  /// a walk passes over it without a word.
  std::optional<RegistryError> gone;
};

// The place of a registered catalog, `entry` of the registry document (at
// `registry`): its stored object, walked under its source URL.
std::expected<NestedPlace, RegistryError> registered_place(const model::CatalogEntry& entry,
                                                           const SharedPlace& registry) {
  const std::optional<RegistryBookkeeping> bookkeeping = read_registry_bookkeeping(entry);
  if (find_cli_bookkeeping(entry) == nullptr) {
    return std::unexpected(RegistryError::message("registry entry has no bookkeeping"));
  }
  if (!bookkeeping || !bookkeeping->content_hash || !bookkeeping->source_url) {
    return std::unexpected(RegistryError::message("registry entry is incomplete"));
  }
  std::string hash(*bookkeeping->content_hash);
  return NestedPlace{hash, make_place(*bookkeeping->source_url, hash, entry.identifier.str(), registry)};
}

// The absolute URL of the catalog behind a catalog-typed `entry` of the
// catalog at `parent_source`, when it may be loaded from there; counted.
std::expected<std::string, RegistryError> nested_url(Resolver& resolver, const model::CatalogEntry& entry,
                                                     const std::string& parent_source) {
  ++resolver.references_resolved;
  auto resolved = discover::resolve_reference(parent_source, entry.url->view());
  if (!resolved) return std::unexpected(from_location_error(resolved.error()));
  if (auto allowed = check_may_load(*resolved, parent_source); !allowed) {
    return std::unexpected(std::move(allowed.error()));
  }
  return std::move(*resolved);
}

// Finds the catalog behind a catalog-typed `entry` of the catalog at
// `parent`, loading its location (once per location; one the reference map
// does not name is looked for again, `look_again`). When `bounded`, a
// location that cannot be loaded is paid for here, once per walk. With the
// `owner` of the entry, for a walk that warns: a url that may not be
// followed from the parent's source is resolved once, and gives nothing at
// every later meeting, warned about already. Nothing when the entry has
// neither data nor url, or when the walk reached its bound.
std::expected<std::optional<NestedPlace>, RegistryError> locate_nested(Resolver& resolver,
                                                                       const model::CatalogEntry& entry,
                                                                       const SharedPlace& parent, bool bounded,
                                                                       const std::shared_ptr<const void>* owner) {
  if (parent->source == kRegistrySource) return registered_place(entry, parent);
  if (entry.data) return NestedPlace{std::nullopt, parent};
  if (!entry.url) return std::nullopt;

  const std::pair<const void*, const void*> meeting{&entry, parent.get()};
  if (owner != nullptr && resolver.unfollowed.contains(meeting)) return std::nullopt;
  auto resolved = nested_url(resolver, entry, parent->source);
  if (!resolved) {
    if (owner != nullptr) {
      resolver.unfollowed.emplace(meeting, std::pair{std::shared_ptr<const void>(*owner, &entry), parent});
    }
    return std::unexpected(std::move(resolved.error()));
  }
  std::string url = std::move(*resolved);
  if (std::ranges::find(resolver.visiting, url) != resolver.visiting.end()) {
    return std::unexpected(
        RegistryError::message(fmt::format("circular reference detected: {}", discover::bounded_shown_url(url))));
  }
  auto loaded = resolver.loaded.find(url);
  if (loaded == resolver.loaded.end()) {
    // Keyed by the address its place holds: the walk holds it once.
    LoadedLocation first = load_nested_location(resolver, url, parent);
    const std::string_view key = first.place->source;
    loaded = resolver.loaded.emplace(key, std::move(first)).first;
  }
  LoadedLocation& location = loaded->second;
  if (!location.hash && !resolver.client) {
    // Not in the reference map as the walk read it.
    const NamedNow now = look_again(resolver, *parent, MissingAt{nullptr, url}, std::nullopt);
    if (now.kind == NamedNow::Kind::Gone) {
      return NestedPlace{.hash = {}, .place = parent, .gone = location.hash.error()};
    }
    if (now.kind == NamedNow::Kind::Named) {
      // Paid for as the location it is now.
      resolver.spent.locations.erase(&location);
      map_location_anew(resolver, location, now.hash, parent);
    }
  }
  if (!location.hash) {
    if (!pay_once(resolver, bounded, resolver.spent.locations, location, location_cost(location, 0), entry,
                  parent->source)) {
      return std::nullopt;
    }
    return std::unexpected(location.hash.error());
  }
  return NestedPlace{*location.hash, location.place, &location};
}

// Reads the object of `at`, the place of the catalog behind `entry` of the
// catalog at `parent`, with `read`, which gives the read's error. An object
// found missing is looked for again (`look_again`) and read from where the
// registry has it now: a location mapped anew, a registration given
// another object (named in the result). Fails with the read's error when
// the object is missing from the registry as it is now; `gone` is set when
// the registry no longer leads there.
std::expected<NestedPlace, RegistryError> read_nested_object(
    Resolver& resolver, const model::CatalogEntry& entry, const SharedPlace& parent, NestedPlace at,
    const std::function<std::optional<RegistryError>(const std::string&)>& read) {
  // The location, kept apart from the places that give way to new ones.
  const std::string url = at.place->source;
  const MissingAt missing{parent->source == kRegistrySource ? &entry : nullptr, url};
  for (int round = 0;; ++round) {
    std::optional<RegistryError> error = read(*at.hash);
    if (!error) return at;
    if (resolver.client || !is_object_missing(resolver.cache, *at.hash)) return std::unexpected(std::move(*error));
    const NamedNow now = round < kLookAgainRounds ? look_again(resolver, *parent, missing, *at.hash)
                                                  : NamedNow{NamedNow::Kind::Gone};
    if (now.kind == NamedNow::Kind::Missing) return std::unexpected(std::move(*error));
    if (now.kind == NamedNow::Kind::Gone) {
      at.gone = std::move(error);
      return at;
    }
    if (now.registration != nullptr) {
      auto placed = registered_place(*now.registration, parent);
      if (!placed) return std::unexpected(std::move(placed.error()));
      at = std::move(*placed);
      at.registration = now.registration;
      at.listing = now.listing;
    } else {
      map_location_anew(resolver, *at.location, now.hash, parent);
      at.hash = now.hash;
      at.place = at.location->place;
    }
  }
}

// A nested catalog's document, as loaded, and the place of its entries.
struct NestedDocument {
  const LoadedDocument* document = nullptr;
  SharedPlace place;
  /// For a registration given another object: the registration now, in `listing`.
  const model::CatalogEntry* registration = nullptr;
  std::shared_ptr<const model::Velmora> listing;
};

// The document behind a catalog-typed `entry` (held by `owner`) of the
// catalog at `parent`, read and parsed once; when `bounded`, a stored
// object read no further than the walk has left, and paid for: the location
// once per walk (what was received to read it, at least the document's
// size), the document once per walk (what holding it takes). When the walk
// `warns` of what it cannot load, a url it may not follow gives that error
// at the first meeting only. An object found missing is read from where
// the registry has it now (`read_nested_object`). Nothing when the entry
// has neither data nor url, when the walk reached its bound, at a later
// meeting of such a url, or when the registry no longer leads there.
std::expected<std::optional<NestedDocument>, RegistryError> load_nested_document(
    Resolver& resolver, const std::shared_ptr<const void>& owner, const model::CatalogEntry& entry,
    const SharedPlace& parent, bool bounded, bool warns) {
  auto located = locate_nested(resolver, entry, parent, bounded, warns ? &owner : nullptr);
  if (!located) return std::unexpected(std::move(located.error()));
  if (!*located || (*located)->gone) return std::nullopt;
  NestedPlace place = std::move(**located);
  const LoadedDocument* document = nullptr;
  if (!place.hash) {
    document = &inline_document(resolver, owner, entry);
  } else {
    auto read = read_nested_object(resolver, entry, parent, std::move(place), [&](const std::string& hash) {
      auto stored = stored_document(resolver, hash, bytes_left(resolver, bounded));
      if (!stored) return std::optional<RegistryError>(std::move(stored.error()));
      document = *stored;
      return std::optional<RegistryError>();
    });
    if (!read) return std::unexpected(std::move(read.error()));
    if (read->gone) return std::nullopt;
    place = std::move(*read);
    if (document == nullptr) {
      cut_at_byte_bound(resolver, entry, parent->source);
      return std::nullopt;
    }
  }
  if (place.location != nullptr && !pay_once(resolver, bounded, resolver.spent.locations, *place.location,
                                             location_cost(*place.location, document->size), entry, parent->source)) {
    return std::nullopt;
  }
  if (!pay_once(resolver, bounded, resolver.spent.documents, *document, document->held, entry, parent->source)) {
    return std::nullopt;
  }
  return NestedDocument{document, std::move(place.place), place.registration, std::move(place.listing)};
}

// The bytes of the object `hash`: online those in hand (or the reader's
// error of bytes that are no catalog), else the stored object.
std::expected<std::string, RegistryError> object_bytes(const Resolver& resolver, std::string_view hash) {
  if (resolver.client) {
    if (auto found = resolver.documents.find(hash); found != resolver.documents.end() && !found->second.catalog) {
      return std::unexpected(found->second.catalog.error());
    }
    if (auto fetched = resolver.fetched.objects.find(hash); fetched != resolver.fetched.objects.end()) {
      return fetched->second;
    }
  }
  return read_cached_catalog(resolver.cache, hash);
}

// Walks `catalog` at `place` with its source pushed on the visiting stack.
void walk_visiting(Resolver& resolver, const std::shared_ptr<const model::Velmora>& catalog, const SharedPlace& place,
                   std::size_t depth) {
  resolver.visiting.push_back(place->source);
  walk_nested_catalogs(resolver, catalog, place, depth);
  resolver.visiting.pop_back();
}

// Whether the walk may try to load the nested catalog behind `entry` of the
// catalog at `source`; counts it when it may.
bool may_load_another(Resolver& resolver, const model::CatalogEntry& entry, std::string_view source) {
  if (resolver.spent.nested_walks == resolver.bounds.nested_walks) {
    cut_walk(resolver, entry, source, fmt::format("{} nested catalogs", resolver.bounds.nested_walks));
    return false;
  }
  ++resolver.spent.nested_walks;
  return true;
}

// Whether the walk may gather the `count` entries of the nested catalog
// behind `entry` of the catalog at `source`; counts them when it may.
bool may_gather(Resolver& resolver, std::size_t count, const model::CatalogEntry& entry, std::string_view source) {
  if (count > resolver.bounds.nested_entries - resolver.spent.nested_entries) {
    cut_walk(resolver, entry, source, fmt::format("{} nested entries", resolver.bounds.nested_entries));
    return false;
  }
  resolver.spent.nested_entries += count;
  return true;
}

// Loads and walks the nested catalog behind one catalog-typed entry of
// `catalog`, at `place`, within the bounds of the current top catalog's
// walk; returns what makes it a warning.
std::optional<RegistryError> descend(Resolver& resolver, const std::shared_ptr<const model::Velmora>& catalog,
                                     const model::CatalogEntry& entry, const SharedPlace& place,
                                     std::size_t child_depth) {
  auto nested = load_nested_document(resolver, catalog, entry, place, true, true);
  if (!nested) return std::move(nested.error());
  if (!*nested) return std::nullopt;
  const LoadedDocument& document = *(*nested)->document;
  if (!document.catalog) return document.catalog.error();
  const std::shared_ptr<const model::Velmora>& found = *document.catalog;
  if (!may_gather(resolver, found->entries.size(), entry, place->source)) return std::nullopt;
  walk_visiting(resolver, found, (*nested)->place, child_depth);
  return std::nullopt;
}

// Warns that the nested catalog behind `entry` of `catalog` is skipped for
// `problem`: the text is made once per command for an entry and a problem,
// however often the walks meet them.
void warn_skipping(Resolver& resolver, const std::shared_ptr<const model::Velmora>& catalog,
                   const model::CatalogEntry& entry, std::string_view problem) {
  resolver.warnings.add(std::shared_ptr<const void>(catalog, &entry), problem, [&] {
    return fmt::format("skipping nested catalog \"{}\": {}", entry.identifier.view(), problem);
  });
}

// Gathers the meeting of `entry` of `catalog` at `place` (a registration when
// `is_registration`) into the resolved list, as the resolver's gathering
// says; whether it did. Counts the artifacts met.
bool gather(Resolver& resolver, const std::shared_ptr<const model::Velmora>& catalog,
            const model::CatalogEntry& entry, const SharedPlace& place, bool is_registration) {
  if (!is_catalog_entry(entry)) ++resolver.artifact_entries;
  const Gathering& gathering = resolver.gathering;
  if (resolver.resolved.size() >= gathering.at_most || (is_registration && !gathering.registrations)) return false;
  if (gathering.keeps) {
    // Asked once per entry and walk, however often the walk meets it.
    auto [answer, first] = resolver.answers.try_emplace(&entry, false);
    if (first) answer->second = gathering.keeps(entry);
    if (!answer->second) return false;
  }
  resolver.resolved.emplace_back(std::shared_ptr<const model::CatalogEntry>(catalog, &entry), place);
  return true;
}

// Walks the catalog registered as `registration`, an entry of `registry`
// (at `place`; gathered as the last resolved entry when `gathered`), as a
// top catalog. One whose object another command took away meanwhile is
// walked as the registry has it now (`read_nested_object`): passed over
// when it is no longer registered, walked from its new object, its
// registration gathered as it is now, when it was given another. Returns
// what makes it a warning.
std::optional<RegistryError> walk_registration(Resolver& resolver, const std::shared_ptr<const model::Velmora>& registry,
                                               const model::CatalogEntry& registration, const SharedPlace& place,
                                               bool gathered) {
  auto nested = load_nested_document(resolver, registry, registration, place, false, true);
  if (!nested) return std::move(nested.error());
  // A registration always names an object: nothing means it is gone.
  if (!*nested || (*nested)->registration != nullptr) {
    if (gathered) resolver.resolved.pop_back();
    if (!*nested) return std::nullopt;
    gather(resolver, (*nested)->listing, *(*nested)->registration, place, true);
  }
  const LoadedDocument& document = *(*nested)->document;
  if (!document.catalog) return document.catalog.error();
  walk_visiting(resolver, *document.catalog, (*nested)->place, 0);
  return std::nullopt;
}

// The walk of `walk_nested_catalogs` over the entries of one catalog.
void walk_entries(Resolver& resolver, const std::shared_ptr<const model::Velmora>& catalog, const SharedPlace& place,
                  std::size_t depth, bool is_registry) {
  const bool may_descend = depth < model::kMaxNestingDepth || is_registry;
  const std::size_t child_depth = is_registry ? 0 : depth + 1;
  for (const model::CatalogEntry& entry : catalog->entries) {
    const bool gathered = gather(resolver, catalog, entry, place, is_registry);
    if (!is_catalog_entry(entry)) continue;
    std::optional<RegistryError> problem;
    if (is_registry) {
      // The registered catalogs are top catalogs: they are always walked.
      problem = walk_registration(resolver, catalog, entry, place, gathered);
    } else if (resolver.spent.cut) {
      continue;
    } else if (!may_descend) {
      // The first one is named; the others are counted.
      if (resolver.spent.too_deep++ > 0) continue;
      problem = RegistryError::message(fmt::format("maximum nesting depth ({}) exceeded", model::kMaxNestingDepth));
    } else if (may_load_another(resolver, entry, place->source)) {
      problem = descend(resolver, catalog, entry, place, child_depth);
    }
    if (problem) warn_skipping(resolver, catalog, entry, problem->text());
  }
}

// Ends a top catalog's walk: each entry gathered from `first` on becomes a
// copy of its own (one per entry, however often the walk met it), and the
// resolver lets go of every document the walk read and what it kept about
// them, so that only the copies stay.
void let_go_of_walk(Resolver& resolver, std::size_t first) {
  std::unordered_map<const model::CatalogEntry*, std::shared_ptr<const model::CatalogEntry>> copies;
  for (std::size_t i = first; i < resolver.resolved.size(); ++i) {
    ResolvedEntry& gathered = resolver.resolved[i];
    std::shared_ptr<const model::CatalogEntry>& copy = copies[&gathered.entry()];
    if (!copy) copy = std::make_shared<const model::CatalogEntry>(gathered.entry());
    gathered = ResolvedEntry(copy, gathered.place());
  }
  resolver.loaded.clear();
  resolver.documents.clear();
  resolver.inline_catalogs.clear();
  resolver.unfollowed.clear();
  resolver.answers.clear();
  resolver.warnings.forget_subjects();
}

// Walks a top catalog within bounds of its own, then counts the entries
// below the deepest level that it passed over without a warning each, and
// lets go of what the walk read. `catalog` may be held by the documents
// the walk lets go of: it is held here until the walk ends, and the caller
// must not use it afterwards.
void walk_top_catalog(Resolver& resolver, std::shared_ptr<const model::Velmora> catalog, const SharedPlace& place) {
  WalkSpent outer = std::exchange(resolver.spent, WalkSpent{});
  const std::size_t first = resolver.resolved.size();
  walk_entries(resolver, catalog, place, 0, false);
  if (resolver.spent.too_deep > 1) {
    const std::size_t more = resolver.spent.too_deep - 1;
    resolver.warnings.add(fmt::format("skipping {} more nested catalog{} below {}: maximum nesting depth ({}) exceeded",
                                      more, more == 1 ? "" : "s", discover::bounded_shown_location(place->source),
                                      model::kMaxNestingDepth));
  }
  resolver.spent = std::move(outer);
  let_go_of_walk(resolver, first);
}

// Reads the registry's listing, its version taken first, and holds its
// registrations (only those whose identifier begins with `prefix`, when
// given) as the listing the resolver's walks read.
std::expected<std::shared_ptr<const LocalRegistry>, RegistryError> hold_listing(
    Resolver& resolver, std::optional<std::string_view> prefix) {
  // Taken before the listing is read: a change meanwhile reads as a change.
  std::optional<FileVersion> version = listing_version(resolver.cache);
  auto registry = load_registry(resolver.cache);
  if (!registry) return std::unexpected(std::move(registry.error()));
  if (prefix) retain_entries_with_identifier_prefix(registry->entries, *prefix);
  auto held = std::make_shared<const LocalRegistry>(std::move(*registry));
  resolver.seen.version.listing = std::move(version);
  resolver.seen.listing = held;
  resolver.seen.by_identifier.clear();
  return held;
}

}  // namespace

SharedPlace place_of_source(std::string_view source) { return make_place(source, {}, std::nullopt, nullptr); }

RegistryError from_location_error(const discover::LocationError& error) {
  if (error.kind == discover::LocationError::Kind::Io) return RegistryError{RegistryError::Kind::Io, error.text()};
  return RegistryError::message(error.text());
}

std::expected<Resolver, RegistryError> online_resolver(const std::filesystem::path& cache) {
  if (auto created = create_objects_folder(cache); !created) return std::unexpected(std::move(created.error()));
  auto refs = read_refs(cache);
  if (!refs) return std::unexpected(std::move(refs.error()));
  Resolver resolver;
  resolver.client = discover::build_http_client();
  resolver.cache = cache;
  resolver.refs = std::move(*refs);
  resolver.read_location = [client = *resolver.client](std::string_view location, discover::LocalFile file) {
    return discover::read_location_at_most(location, client, discover::catalog_size_cap, file);
  };
  return resolver;
}

std::expected<Resolver, RegistryError> offline_resolver(const std::filesystem::path& cache) {
  // Taken before the map is read: a change meanwhile reads as a change.
  std::optional<FileVersion> version = refs_version(cache);
  auto refs = read_refs(cache);
  if (!refs) return std::unexpected(std::move(refs.error()));
  Resolver resolver;
  resolver.cache = cache;
  resolver.refs = std::move(*refs);
  resolver.seen.may_read_again = true;
  resolver.seen.version.refs = std::move(version);
  return resolver;
}

std::expected<std::shared_ptr<const LocalRegistry>, RegistryError> read_listing(Resolver& resolver) {
  return hold_listing(resolver, std::nullopt);
}

std::expected<std::string, RegistryError> read_catalog_location(Resolver& resolver, std::string_view url) {
  if (!resolver.client) {
    // A programming error: every caller makes an online resolver just before.
    std::fputs("fetch needs an online resolver\n", stderr);
    std::abort();
  }
  // The user gave this location: a FIFO or /dev/stdin is read as `cat` would.
  auto read = resolver.read_location(url, discover::LocalFile::Any);
  if (!read) return std::unexpected(from_location_error(read.error()));
  if (read->more) return std::unexpected(from_location_error(discover::larger_than_cap_error(url)));
  return std::move(read->bytes);
}

std::expected<std::string, RegistryError> fetch_and_store_catalog(Resolver& resolver, std::string_view url) {
  auto bytes = read_catalog_location(resolver, url);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto hash = store_fetched_catalog(resolver, url, *bytes);
  if (!hash) return hash;
  // Merged into the map as it is on disk now, under the registry's lock:
  // mappings that other commands recorded meanwhile stay.
  if (auto recorded = record_fetched_objects(resolver.cache, resolver.fetched); !recorded) {
    return std::unexpected(std::move(recorded.error()));
  }
  return hash;
}

std::expected<std::string, RegistryError> store_fetched_catalog(Resolver& resolver, std::string_view source,
                                                                std::string_view bytes) {
  auto hash = content_hash(bytes);
  if (!hash) return hash;
  const LoadedDocument& document = document_of_bytes(resolver, *hash, bytes);
  if (!document.catalog) return std::unexpected(document.catalog.error());
  if (auto stored = store_fetched_object(resolver, source, *hash, std::string(bytes)); !stored) {
    return std::unexpected(std::move(stored.error()));
  }
  walk_visiting(resolver, *document.catalog, place_of_source(source), 0);
  return hash;
}

std::expected<void, RegistryError> check_may_load(std::string_view url, std::string_view parent_source) {
  if (url.starts_with("https://") || (url.starts_with("file://") && parent_source.starts_with("file://"))) return {};
  return std::unexpected(
      RegistryError::message(fmt::format("{} may not be loaded from {}", discover::bounded_shown_url(url),
                                         discover::bounded_shown_location(parent_source))));
}

std::expected<std::optional<NestedCatalogBytes>, RegistryError> resolve_nested_entry(Resolver& resolver,
                                                                                     const model::CatalogEntry& entry,
                                                                                     const SharedPlace& parent) {
  auto located = locate_nested(resolver, entry, parent, false, nullptr);
  if (!located) return std::unexpected(std::move(located.error()));
  if (!*located) return std::nullopt;
  // The entry asked for is no longer in the registry: there is nothing to give.
  if ((*located)->gone) return std::unexpected(std::move(*(*located)->gone));
  if (!(*located)->hash) {
    return NestedCatalogBytes{model::to_json(*entry.data, model::JsonLayout::Compact), (*located)->place->source};
  }
  std::string bytes;
  auto read = read_nested_object(resolver, entry, parent, std::move(**located), [&](const std::string& hash) {
    auto got = object_bytes(resolver, hash);
    if (!got) return std::optional<RegistryError>(std::move(got.error()));
    bytes = std::move(*got);
    return std::optional<RegistryError>();
  });
  if (!read) return std::unexpected(std::move(read.error()));
  if (read->gone) return std::unexpected(std::move(*read->gone));
  return NestedCatalogBytes{std::move(bytes), read->place->source};
}

void walk_nested_catalogs(Resolver& resolver, const std::shared_ptr<const model::Velmora>& catalog,
                          const SharedPlace& place, std::size_t depth) {
  // The registry document itself is walked with nothing on the stack. A
  // catalog that a hand-edited registry file records under the source
  // "registry" is walked below it like any other, to the same depth.
  const bool is_registry = place->source == kRegistrySource && resolver.visiting.empty();
  if (depth == 0 && !is_registry) return walk_top_catalog(resolver, catalog, place);
  walk_entries(resolver, catalog, place, depth, is_registry);
}

std::expected<void, RegistryError> resolve_source_entries(Resolver& resolver, const model::CatalogEntry& entry,
                                                          const SharedPlace& parent) {
  // A copy of the entry of its own, which a catalog it gives inline keeps alive.
  const auto owned = std::make_shared<const model::CatalogEntry>(entry);
  auto nested = load_nested_document(resolver, owned, *owned, parent, false, false);
  if (!nested) return std::unexpected(std::move(nested.error()));
  if (!*nested) return {};
  const LoadedDocument& document = *(*nested)->document;
  if (!document.catalog) return std::unexpected(document.catalog.error());
  resolver.visiting.push_back(parent->source);
  walk_visiting(resolver, *document.catalog, (*nested)->place, 0);
  resolver.visiting.pop_back();
  return {};
}

std::expected<void, RegistryError> resolve_source_entries(Resolver& resolver, const model::CatalogEntry& entry,
                                                          std::string_view parent_source) {
  return resolve_source_entries(resolver, entry, place_of_source(parent_source));
}

std::expected<void, RegistryError> resolve_registry_catalogs(Resolver& resolver,
                                                             std::optional<std::string_view> prefix) {
  auto registry = hold_listing(resolver, prefix);
  if (!registry) return std::unexpected(std::move(registry.error()));
  walk_nested_catalogs(resolver, *registry, place_of_source(kRegistrySource), 0);
  return {};
}

std::vector<ResolvedEntry> take_resolver_warnings(Resolver resolver) {
  print_warnings_once(resolver.warnings.take());
  return std::move(resolver.resolved);
}

void retain_entries_with_identifier_prefix(std::vector<model::CatalogEntry>& entries, std::string_view prefix) {
  std::erase_if(entries, [&](const model::CatalogEntry& e) { return !e.identifier.view().starts_with(prefix); });
}

std::vector<model::CatalogEntry> distinct_entries(std::span<const model::CatalogEntry* const> entries) {
  std::set<std::pair<std::string_view, std::optional<std::string_view>>> seen;
  std::vector<model::CatalogEntry> kept;
  for (const model::CatalogEntry* entry : entries) {
    std::optional<std::string_view> version;
    if (entry->version) version = entry->version->view();
    if (seen.emplace(entry->identifier.view(), version).second) kept.push_back(*entry);
  }
  return kept;
}

}  // namespace velmora::registry
