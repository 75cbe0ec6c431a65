/*
 * Builds and reads the registry's bookkeeping inside catalog entries: local URNs from a kind and a
 * name, UTC timestamps, and an extensions object that holds source URL, content hash, entry count
 * and last update under one member. The reader takes that member back field by field, leaving a
 * field empty when its member is absent or has the wrong JSON type. The finders walk entries in
 * order and match display names or source URLs regardless of ASCII case. new_registry_entry
 * combines the URN, a fresh timestamp and given extensions into one catalog-typed entry.
 */
#include "velmora/registry/bookkeeping.hpp"

#include <fmt/format.h>

#include "velmora/platform/unicode.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::registry {
namespace {

using model::CatalogEntry;
using model::JsonObject;
using model::JsonValue;

std::optional<std::string_view> string_member(const JsonObject& object, std::string_view name) {
  const JsonValue* value = object.find(name);
  if (value == nullptr) return std::nullopt;
  return value->if_string();
}

}  // namespace

// The name is lowercased before hashing, so names that differ only in letter case give the same
// URN. Only the hash's first 8 characters are kept, giving "urn:velmora:" plus kind, a colon and
// those 8 characters. A hashing failure is passed back unchanged.
std::expected<std::string, RegistryError> local_catalog_urn(std::string_view kind, std::string_view name) {
  const auto hash = content_hash(platform::to_lowercase(name));
  if (!hash) return std::unexpected(hash.error());
  return fmt::format("urn:velmora:{}:{}", kind, std::string_view(*hash).substr(0, 8));
}

// Writes UTC with a fixed "+00:00" offset and the shortest fraction of 0, 3, 6 or 9 digits that
// loses nothing.
std::string format_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Ticks finer than a nanosecond are dropped here.
  const auto nanos = time_point_cast<nanoseconds>(time);
  // floor rather than truncation, so a time before the epoch still gets the day that starts at or
  // before it and a non-negative time of day.
  const auto day = floor<days>(nanos);
  const year_month_day date(day);
  const hh_mm_ss clock(nanos - day);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  const auto fraction = static_cast<std::uint64_t>(clock.subseconds().count());
  // For a fraction of 500000000 ns this prints ".500", for 123000 ns ".000123", for 7 ns
  // ".000000007", and for zero nothing.
  if (fraction % 1'000'000 == 0) {
    if (fraction != 0) out += fmt::format(".{:03}", fraction / 1'000'000);
  } else if (fraction % 1'000 == 0) {
    out += fmt::format(".{:06}", fraction / 1'000);
  } else {
    out += fmt::format(".{:09}", fraction);
  }
  out += "+00:00";
  return out;
}

std::string current_timestamp() { return format_timestamp(std::chrono::system_clock::now()); }

// The bookkeeping is wrapped under kBookkeepingMember, so the result is a whole extensions object.
// set_registry_bookkeeping passes the current time.
JsonObject registry_bookkeeping_at(std::string_view source_url, std::string_view content_hash,
                                   std::uint64_t entry_count, std::chrono::system_clock::time_point time) {
  JsonObject bookkeeping;
  bookkeeping.insert_or_assign(kSourceUrlMember, JsonValue(source_url));
  bookkeeping.insert_or_assign(kLastUpdatedMember, JsonValue(format_timestamp(time)));
  bookkeeping.insert_or_assign(kContentHashMember, JsonValue(content_hash));
  bookkeeping.insert_or_assign(kEntryCountMember, JsonValue(entry_count));
  JsonObject extensions;
  extensions.insert_or_assign(kBookkeepingMember, JsonValue(std::move(bookkeeping)));
  return extensions;
}

JsonObject set_registry_bookkeeping(std::string_view source_url, std::string_view content_hash,
                                    std::uint64_t entry_count) {
  return registry_bookkeeping_at(source_url, content_hash, entry_count, std::chrono::system_clock::now());
}

// If the URN fails, no entry is built. updated_at is stamped separately from the bookkeeping's own
// last-updated time.
std::expected<CatalogEntry, RegistryError> new_registry_entry(std::string_view kind, std::string_view name,
                                                              std::string_view url, JsonObject extensions) {
  auto identifier = local_catalog_urn(kind, name);
  if (!identifier) return std::unexpected(std::move(identifier.error()));
  CatalogEntry entry;
  entry.identifier = std::move(*identifier);
  entry.display_name = name;
  entry.type = kCatalogMediaType;
  entry.url = url;
  entry.updated_at = current_timestamp();
  entry.extensions = std::move(extensions);
  return entry;
}

const JsonValue* find_cli_bookkeeping(const CatalogEntry& entry) {
  if (!entry.extensions) return nullptr;
  return entry.extensions->find(kBookkeepingMember);
}

// A missing or non-object bookkeeping member gives nullopt. Otherwise each field is read on its
// own, and one that is missing or mistyped leaves only that field empty.
std::optional<RegistryBookkeeping> read_registry_bookkeeping(const CatalogEntry& entry) {
  const JsonValue* value = find_cli_bookkeeping(entry);
  if (value == nullptr || !value->is_object()) return std::nullopt;
  const JsonObject& object = value->as_object();
  RegistryBookkeeping bookkeeping;
  bookkeeping.source_url = string_member(object, kSourceUrlMember);
  bookkeeping.content_hash = string_member(object, kContentHashMember);
  bookkeeping.last_updated = string_member(object, kLastUpdatedMember);
  // The count is taken only when it is stored as an unsigned JSON number.
  if (const JsonValue* count = object.find(kEntryCountMember); count != nullptr && count->is_unsigned()) {
    bookkeeping.entry_count = count->as_unsigned();
  }
  bookkeeping.oci_layout_path = string_member(object, kOciLayoutPathMember);
  bookkeeping.oci_ref_name = string_member(object, kOciRefNameMember);
  bookkeeping.source_type = string_member(object, kSourceTypeMember);
  return bookkeeping;
}

// Entries with the catalog media type are nested catalogs; every other entry counts as an
// artifact.
bool is_catalog_entry(const CatalogEntry& entry) { return entry.type == kCatalogMediaType; }

std::size_t count_artifact_entries_in_catalog(const model::Velmora& catalog) {
  std::size_t count = 0;
  for (const CatalogEntry& entry : catalog.entries) count += is_catalog_entry(entry) ? 0 : 1;
  return count;
}

namespace {

std::optional<std::string_view> source_url_of(const CatalogEntry& entry) {
  auto bookkeeping = read_registry_bookkeeping(entry);
  return bookkeeping ? bookkeeping->source_url : std::nullopt;
}

}  // namespace

// Hashes are compared exactly, letter case included, so the same hash in two cases yields two
// elements. Entries without bookkeeping or a hash add nothing.
std::set<std::string> referenced_content_hashes(std::span<const CatalogEntry> entries) {
  std::set<std::string> hashes;
  for (const CatalogEntry& entry : entries) {
    auto bookkeeping = read_registry_bookkeeping(entry);
    if (bookkeeping && bookkeeping->content_hash) hashes.emplace(*bookkeeping->content_hash);
  }
  return hashes;
}

// Folds ASCII letters only; an entry without a display name never matches.
bool name_matches(const CatalogEntry& entry, std::string_view name) {
  return entry.display_name && platform::equal_ignoring_ascii_case(*entry.display_name, name);
}

bool url_matches(const CatalogEntry& entry, std::string_view url) {
  const auto source = source_url_of(entry);
  return source && platform::equal_ignoring_ascii_case(*source, url);
}

// The first match wins, and the result is its index in entries.
std::optional<std::size_t> find_by_name(std::span<const CatalogEntry> entries, std::string_view name) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (name_matches(entries[i], name)) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_by_url(std::span<const CatalogEntry> entries, std::string_view url) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (url_matches(entries[i], url)) return i;
  }
  return std::nullopt;
}

// For each entry the name is checked before the URL, so an earlier entry that matches by URL beats
// a later entry that matches by name.
std::optional<std::size_t> find_by_name_or_url(std::span<const CatalogEntry> entries, std::string_view text) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (name_matches(entries[i], text) || url_matches(entries[i], text)) return i;
  }
  return std::nullopt;
}

}  // namespace velmora::registry
