#pragma once
// The resolver: turns a catalog, or the whole registry, into one flat list of
// entries by walking its nested catalogs depth first, loading each over the
// network (an online resolver) or from the object store alone (an offline
// resolver). Within the walk below one top catalog a document is read and
// parsed once (by location, and by content hash where two locations hold
// the same bytes): every meeting shares the parsed catalog. When the walk
// ends, the entries it gathered are kept as copies and the documents go
// (see below). A nested catalog that cannot
// be loaded never stops the walk: it becomes a warning, printed once the
// caller takes the results. An online resolver stores every catalog it
// fetches in the object store and records it in the reference map, so that
// a later offline walk finds it: the mappings, with the bytes of each object
// stored, wait in the resolver until the command records them under the
// registry's lock.
//
// The caller decides which walks to run and when to take the results; the
// registry folder is only borrowed.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmora/discover/http_client.hpp"
#include "velmora/discover/location.hpp"
#include "velmora/model/catalog.hpp"
#include "velmora/registry/registry_error.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_update.hpp"
#include "velmora/registry/warning.hpp"

namespace velmora::registry {

// What a walk pays, and what a resolver keeps.
//
// Each top catalog (a registered catalog, one stored by
// `store_fetched_catalog`, one walked by `resolve_source_entries`) is walked
// within bounds of its own (`WalkBounds`), which only what is below it pays
// (`WalkSpent`):
//   - each meeting of a catalog-typed entry: one of `nested_walks`;
//   - each nested catalog descended into: its entries, of `nested_entries`;
//   - each location, at the walk's first meeting of it: every byte received
//     to read it, whether the read gave a document or failed (an error
//     status, a cut transfer, a document longer than the 10 MiB cap: the cap
//     and one byte); from the object store, the bytes of the document; and
//     the bytes of its address, which the walk holds whatever the read gave
//     (a short answer at a long address costs the address);
//   - each document, at the walk's first meeting of it: what holding it
//     takes (`LoadedDocument::held`);
//   the last two of `nested_bytes`; a location or document met again in the
//   same walk costs nothing more.
// The walk stops at the first location or document that would take it past
// `nested_bytes`. It reads at most one document more than its bound allows,
// the one it stops at: online it is fetched whole (at most the cap), and
// stored, so that an offline walk stops at it too; from the object store a
// read stops one byte past what is left, and the document is not kept.
// What holding a document takes is known once it is parsed: the walk holds
// at most one document more than its bound allows, again the one it stops
// at. What a walk pays follows from what it receives and the addresses it
// holds alone, never from what another walk read before.
//
// A warning or an error of a walk shows each address in it as
// `discover::bounded_shown_url` does (a long one cut to its first and last
// bytes), so that what a walk prints grows with the references it meets,
// never with the references times the length of their catalog's address.
//
// Kept for one top catalog's walk, shared by everything it meets, and let
// go of when it ends, so that what a resolver holds follows its largest
// walk, not the number of its walks:
//   - `loaded`, by location (the resolved URL, held once: by the place of
//     the location, which the key views): what loading it gave;
//   - `documents`, by content hash: the document read from those bytes;
//   - `inline_catalogs`, by the address of the data value giving a catalog;
//   - `unfollowed`, by entry (its address in the shared document) and the
//     source text it is read under: the references that the walk found it
//     may not follow (no URL, or one that may not be loaded from there),
//     warned about at the first meeting and passed over at every later one
//     without resolving the reference again;
//   - the warnings' subjects (entries, by address) and `answers`.
// Within a walk a document is therefore read and parsed once; a later walk
// that meets it reads it again. When a walk ends, each entry it gathered
// (`gathering` says which) becomes a copy of its own, made once per entry
// however often the walk met it, and the documents it was read from go.
//
// Kept for a resolver's life: the entries gathered (`resolved`) with the
// places of their catalogs, the warnings' texts, the registry's listing
// and reference map as last read (`seen`, `refs`), and what the command
// records or reads afterwards (`fetched`, `looked_up`). A place, and a
// mapping recorded for a location a walk stored (in `refs` and `fetched`),
// holds the address that the walk paid for at that location.

/// The source text of the registry document itself, whose entries are the
/// registered catalogs.
inline constexpr std::string_view kRegistrySource = "registry";
/// The walk below one top catalog loads at most this many nested catalogs
/// (a catalog met twice counting twice), then descends no further. No real
/// catalog comes near it; catalogs whose entries point to one another many
/// times over would otherwise walk without end in sight.
inline constexpr std::size_t kMaxNestedWalks = 10'000;
/// The walk below one top catalog gathers at most this many entries of
/// nested catalogs: it does not descend into a nested catalog whose entries
/// would take it past this, nor into any after it. No real catalog comes
/// near it; a small catalog whose entries all name one large catalog would
/// otherwise gather millions.
inline constexpr std::size_t kMaxNestedEntries = 1'000'000;

/// The walk below one top catalog reads and holds at most this many bytes
/// of nested catalogs, and one document more, paid as said above: each
/// location once, each document once, however often the walk meets them;
/// a document holds at most 10 MiB of text. It does not descend into a
/// nested catalog that takes it past this, nor into any after it. No real
/// catalog comes near it; many large catalogs, many names of one, or many
/// long addresses would otherwise all be read, and held.
inline constexpr std::size_t kMaxNestedBytes = std::size_t{1} << 30;

/// The bounds of the walk below one top catalog.
struct WalkBounds {
  std::size_t nested_walks = kMaxNestedWalks;
  std::size_t nested_entries = kMaxNestedEntries;
  std::size_t nested_bytes = kMaxNestedBytes;
};

struct LoadedDocument;
struct LoadedLocation;

/// What the walk below the current top catalog has spent of its bounds.
struct WalkSpent {
  /// Nested catalogs it tried to load.
  std::size_t nested_walks = 0;
  /// Entries of the nested catalogs it descended into.
  std::size_t nested_entries = 0;
  /// Bytes of nested catalogs it read and holds.
  std::size_t nested_bytes = 0;
  /// The locations it paid for reading.
  std::set<const LoadedLocation*> locations;
  /// The documents it paid for holding.
  std::set<const LoadedDocument*> documents;
  /// Whether it reached a bound and descends no further.
  bool cut = false;
  /// Catalog-typed entries it met below the deepest level.
  std::size_t too_deep = 0;
};

/// Where a catalog that a walk met was read from: the source text its
/// entries are read under and, for a walk of the object store, the way down
/// to it from the registry, each step with the object it was read from. A
/// catalog given inline has the place of the catalog that holds it.
struct CatalogPlace {
  /// The source text of its entries.
  std::string source;
  /// The content hash of the object it was read from, as the listing (for a
  /// registered catalog) or the reference map (for a location) named it;
  /// empty for the registry document itself, for a catalog whose place a
  /// caller gave, and for one fetched.
  std::string object;
  /// For a registered catalog, the identifier of its registration.
  std::optional<std::string> registration;
  /// The place of the catalog that named it; nothing for a top catalog that
  /// a caller gave, and for the registry document.
  std::shared_ptr<const CatalogPlace> parent;
};

/// A place, shared by the entries of its catalog.
using SharedPlace = std::shared_ptr<const CatalogPlace>;

/// The place of a catalog that a caller gives by its source text alone.
SharedPlace place_of_source(std::string_view source);

/// An entry met by a walk, with the place of the catalog it belongs to.
/// Neither is a copy: the entry is the one in the catalog it was read from,
/// which it keeps alive, and the place is shared by the entries of that
/// catalog. A copy costs two counts.
class ResolvedEntry {
 public:
  /// `entry` keeps what holds it alive (an aliasing pointer into its catalog).
  ResolvedEntry(std::shared_ptr<const model::CatalogEntry> entry, SharedPlace place)
      : entry_(std::move(entry)), place_(std::move(place)) {}

  const model::CatalogEntry& entry() const { return *entry_; }
  /// The source text of its catalog.
  const std::string& source() const { return place_->source; }
  /// The place of its catalog, shared.
  const SharedPlace& place() const { return place_; }

 private:
  std::shared_ptr<const model::CatalogEntry> entry_;
  SharedPlace place_;
};

/// The bytes of a nested catalog and the source text its entries are walked under.
struct NestedCatalogBytes {
  std::string bytes;
  std::string source;
};

/// A catalog document as a resolver read it, once, for every meeting in a walk.
struct LoadedDocument {
  /// The number of its bytes; 0 for a catalog given inline, whose bytes
  /// are those of the catalog that holds it.
  std::size_t size = 0;
  /// What holding it takes: the memory of its catalog (`model::held_bytes`)
  /// and its `size` bytes, which an online resolver keeps until the command
  /// records them; 0 when it is no catalog.
  std::size_t held = 0;
  /// The catalog read from them, or the reader's error.
  std::expected<std::shared_ptr<const model::Velmora>, RegistryError> catalog;
};

/// A catalog given inline by an entry's data, as a resolver read it.
struct InlineCatalog {
  /// The data, which keeps the catalog that holds it alive.
  std::shared_ptr<const model::JsonValue> data;
  LoadedDocument document;
};

/// What loading the document at a nested location gave, once in a walk.
struct LoadedLocation {
  /// Its place, shared by the entries of its document: the location (its
  /// address, the source text of those entries), held here once in a walk,
  /// whatever loading it gave (`Resolver::loaded` is keyed by a view of it).
  SharedPlace place;
  /// The content hash of its document, fetched (online) or mapped
  /// (offline), or why it cannot be loaded.
  std::expected<std::string, RegistryError> hash;
  /// The bytes received in reading it, whatever the read gave: for a
  /// document that loads, at least its size; the cap and one for a document
  /// longer than the cap; 0 for a location looked up offline, whose
  /// document is paid by its size.
  std::size_t received = 0;
};

/// The error of reading a location, as the registry reports it: the
/// location's message (a client error's text for a failed request).
RegistryError from_location_error(const discover::LocationError& error);

/// Which of the entries that the walks meet a resolver gathers into
/// `resolved`: every one unless the caller says otherwise.
struct Gathering {
  /// Whether an entry is gathered; every entry when empty. Asked once per
  /// entry and walk: its answer stands for every meeting in that walk.
  std::function<bool(const model::CatalogEntry&)> keeps;
  /// Whether the registrations (the entries of the registry document
  /// itself) are gathered, when `keeps` takes them.
  bool registrations = true;
  /// The most entries gathered; later meetings are passed over, while the
  /// walks go on for their warnings.
  std::size_t at_most = std::numeric_limits<std::size_t>::max();
};

/// The registry's files as a walk of the object store last read them.
/// Readers take no lock: another command may change the registry while a
/// walk is under way, and an object that the walk finds missing may have
/// gone with that change. Such a walk reads the files again when they
/// changed since (`registry_version`), and takes what they name now.
struct RegistrySeen {
  /// Whether the walk may read the files again: a walk of an offline
  /// resolver. A walk of a state that its caller gave it (the registry as
  /// changed under its lock) takes that state as the current one.
  bool may_read_again = false;
  /// The versions of the files, each taken before the file was read.
  RegistryVersion version;
  /// The listing as last read, when the walk holds it (nothing until then:
  /// it is read when first needed), and its registrations by identifier,
  /// made when first asked (the first registration of an identifier).
  std::shared_ptr<const model::Velmora> listing;
  std::map<std::string_view, const model::CatalogEntry*, std::less<>> by_identifier;
};

/// The state of one command's walks.
struct Resolver {
  /// Source texts being walked at the moment, innermost last.
  std::vector<std::string> visiting;
  /// Every entry the walks met that `gathering` keeps, in walk order.
  std::vector<ResolvedEntry> resolved;
  /// Which entries go into `resolved`.
  Gathering gathering;
  /// The entries whose type is not exactly the catalog media type that the
  /// walks met, each meeting counted, whether gathered or not: the
  /// artifacts of every catalog a walk could load.
  std::size_t artifact_entries = 0;
  /// The answer of `gathering.keeps` for each entry the current walk met.
  std::unordered_map<const model::CatalogEntry*, bool> answers;
  /// The warnings, each text once, in the order they first arose.
  Warnings warnings;
  /// Present in an online resolver only.
  std::optional<discover::HttpClient> client;
  /// The registry folder.
  std::filesystem::path cache;
  /// The reference map as read when the resolver was made, or read again
  /// since (`seen`), with every mapping this resolver recorded since.
  RefsMap refs;
  /// The objects this resolver stored, with their bytes, and the mappings it
  /// recorded: what the command makes sure of under the registry's lock
  /// (`keep_fetched_objects`), adding the mappings to "refs.json" as it is
  /// on disk then.
  FetchedObjects fetched;
  /// How an online resolver reads a location: `read_location_at_most`
  /// through `client`, at most `discover::catalog_size_cap` bytes, a local
  /// file of the kind given (any for the user's own location, a regular file
  /// for one that a catalog names). Tests may count or answer the reads here.
  std::function<std::expected<discover::LocationRead, discover::LocationError>(std::string_view, discover::LocalFile)>
      read_location;
  /// What loading the document at each nested location gave, by location
  /// (a view of the address that its place holds): a location met again in
  /// the current walk is not fetched or looked up again. Emptied when a top
  /// catalog's walk ends.
  std::map<std::string_view, LoadedLocation, std::less<>> loaded;
  /// The documents read, by content hash (as fetched or recorded): one met
  /// again in the current walk, under any location, is not read or parsed
  /// again. A stored object that cannot be read is not kept here. Emptied
  /// when a top catalog's walk ends.
  std::map<std::string, LoadedDocument, std::less<>> documents;
  /// The catalogs given inline, by the data value that gives them; emptied
  /// when a top catalog's walk ends.
  std::map<const model::JsonValue*, InlineCatalog> inline_catalogs;
  /// The number of documents this resolver parsed (catalogs given inline
  /// included): tests count its work here.
  std::size_t documents_parsed = 0;
  /// The number of nested catalogs' urls that walks resolved against the
  /// source text they were read under: tests count its work here.
  std::size_t references_resolved = 0;
  /// The bounds of each top catalog's walk: each registered catalog, each
  /// catalog stored by `store_fetched_catalog`, each catalog walked by
  /// `resolve_source_entries` has its own. Tests may make them smaller.
  WalkBounds bounds;
  /// What the walk below the current top catalog has spent.
  WalkSpent spent;
  /// The sources whose mapping in `refs` the offline walks looked up and
  /// found: the mappings that the walked catalogs use.
  std::set<std::string, std::less<>> looked_up;
  /// The registry's files as last read, with their versions
  /// (`offline_resolver` reads the reference map, `read_listing` the listing).
  RegistrySeen seen;
  /// The catalog-typed entries whose url a walk found it may not follow
  /// from the source text they were read under (an entry that is no URL,
  /// or names a location that may not be loaded from there), by the
  /// addresses of the entry and of the place of its catalog, each kept
  /// alive: the walk warned about the first meeting, and passes over every
  /// later one without resolving the reference again.
  std::map<std::pair<const void*, const void*>, std::pair<std::shared_ptr<const void>, SharedPlace>> unfollowed;
};

/// A resolver that fetches: creates the "objects" folder with its parents,
/// builds the HTTP client and reads "refs.json". Fails with the folder's,
/// the client's or the reference map's error.
std::expected<Resolver, RegistryError> online_resolver(const std::filesystem::path& cache);

/// A resolver that reads stored objects only; creates nothing. Fails when
/// "refs.json" cannot be read. Its walks may read the registry's files again
/// (`RegistrySeen`).
std::expected<Resolver, RegistryError> offline_resolver(const std::filesystem::path& cache);

/// Reads the registry's listing, its version taken first, and keeps it in
/// the resolver (`Resolver::seen`), which walks of it may use; fails as
/// `load_registry`.
std::expected<std::shared_ptr<const LocalRegistry>, RegistryError> read_listing(Resolver& resolver);

/// Reads the document at `url`, which the user gave (at most 10 MiB; a local
/// file of any kind, read as `cat` reads it), through the online resolver's
/// client. Fails with the read's error; when a local file cannot be read,
/// the text names it: "cannot read {url}: {system's text}".
std::expected<std::string, RegistryError> read_catalog_location(Resolver& resolver, std::string_view url);

/// `read_catalog_location`, then `store_fetched_catalog`, then what it
/// stored recorded under the registry's lock (`record_fetched_objects`): for
/// a catalog that no registration will use. Returns the content hash, or the
/// read's, the reader's, the store's or the registry's error.
std::expected<std::string, RegistryError> fetch_and_store_catalog(Resolver& resolver, std::string_view url);

/// Parses `bytes` as a catalog, stores them and walks the catalog's nested
/// catalogs under `source`, storing what the walk fetches. Writes no mapping:
/// the mappings and objects wait in `fetched` for the command's change under
/// the registry's lock. Returns the content hash; fails with the reader's
/// text (nothing stored), or when the object cannot be written.
std::expected<std::string, RegistryError> store_fetched_catalog(Resolver& resolver, std::string_view source,
                                                                std::string_view bytes);

/// Succeeds when a document at `url`, named by a catalog read from
/// `parent_source`, may be loaded: an https URL, or a file URL named by a
/// catalog that is itself a file. Fails with "{url} may not be loaded from
/// {parent_source}" (passwords masked, long addresses cut: the message is
/// given once for each reference of a catalog).
std::expected<void, RegistryError> check_may_load(std::string_view url, std::string_view parent_source);

/// The bytes behind a catalog-typed `entry` of the catalog at `parent`: a
/// registered catalog's stored object, inline data, or the document at its
/// url (checked against the URL rule and the cycle check, then read from
/// the object store offline or fetched, checked to be a catalog and stored
/// online, a local file only when it is a regular file, once per location
/// until a walk of this resolver ends: a location met again gives what it
/// gave the first time). A stored object found missing is looked for again
/// as `walk_nested_catalogs` says; where the registry no longer leads to
/// it, there is nothing to give, and this fails with the error of the
/// object found missing. Nothing when the entry has neither data nor url.
std::expected<std::optional<NestedCatalogBytes>, RegistryError> resolve_nested_entry(Resolver& resolver,
                                                                                     const model::CatalogEntry& entry,
                                                                                     const SharedPlace& parent);

/// Appends every entry of `catalog` to the resolved list, descending into
/// each nested catalog at once (depth first, document order) down to four
/// levels below a top catalog (`depth` 0); problems become warnings, those
/// of entries below the fourth level one per top catalog and a count of the
/// rest. The nested catalogs are loaded as `resolve_nested_entry` loads
/// them, each read and parsed once. The walk below each top catalog keeps
/// within `bounds`: where it reaches one, it warns once, naming the entry
/// and the catalog where it stopped, and descends no further below that top
/// catalog (the catalogs already open still give their entries).
///
/// Readers take no lock. A stored object that a walk of an offline resolver
/// finds missing (a location the reference map does not name, an object
/// not there) is looked for again in the registry as it is now, its files
/// read again when they changed since the walk read them: the catalog is
/// walked from the object that the registry names now; it is passed over
/// without a word when the way down to it is no longer in the registry (a
/// registration gone or given another object, a location on the way mapped
/// to another object); only an object missing from the registry as it is
/// now gives a warning. When the files keep changing while they are read
/// again, the catalog is passed over without a word.
void walk_nested_catalogs(Resolver& resolver, const std::shared_ptr<const model::Velmora>& catalog,
                          const SharedPlace& place, std::size_t depth);

/// Walks the catalog behind one catalog-typed entry of the catalog at
/// `parent` as a top catalog; the entry itself is not collected. Its object,
/// when found missing, is looked for again as `walk_nested_catalogs` says:
/// a registration (`parent` the registry's) that another command gave
/// another object is walked as the listing registers it now. Fails with the
/// entry's own error (not a warning); does nothing when the entry has
/// neither data nor url, or is no longer in the registry.
std::expected<void, RegistryError> resolve_source_entries(Resolver& resolver, const model::CatalogEntry& entry,
                                                          const SharedPlace& parent);

/// `resolve_source_entries` for an entry of the catalog whose source text
/// is `parent_source`, with no way down to it known.
std::expected<void, RegistryError> resolve_source_entries(Resolver& resolver, const model::CatalogEntry& entry,
                                                          std::string_view parent_source);

/// Walks the registry: each registered catalog (only those whose identifier
/// begins with `prefix`, when given) from the object store, with its nested
/// catalogs: the listing read as `read_listing` reads it, then walked as
/// `walk_nested_catalogs` walks it. Other commands may change the registry
/// meanwhile (readers take no lock): a catalog no longer registered when
/// its stored object is found missing is passed over without a word, and
/// one registered under another object now is walked from that object, its
/// registration gathered as it is now; only a catalog that the registry
/// still names with the same object gives a warning. Fails when the
/// registry cannot be loaded.
std::expected<void, RegistryError> resolve_registry_catalogs(Resolver& resolver,
                                                             std::optional<std::string_view> prefix);

/// Prints each warning as "warning: {}" on standard error (control
/// characters escaped when it is a terminal), but none that the program
/// printed before (`print_warnings_once`), and returns the resolved list.
std::vector<ResolvedEntry> take_resolver_warnings(Resolver resolver);

/// Keeps, in order, the entries whose identifier begins with `prefix`.
void retain_entries_with_identifier_prefix(std::vector<model::CatalogEntry>& entries, std::string_view prefix);

/// Copies of the entries in order, without every entry whose identifier and
/// version (an absent version equal only to another absent one) repeat
/// those of an earlier entry.
std::vector<model::CatalogEntry> distinct_entries(std::span<const model::CatalogEntry* const> entries);

}  // namespace velmora::registry
