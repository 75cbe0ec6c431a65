/*
 * Reads and writes the registry's files in its folder: the listing, parsed and written as a
 * catalog; the refs, a JSON map from source to content hash; and the objects, one file per content
 * hash. A listing or refs file with no metadata reads as a new registry or an empty map. Whole
 * files are rewritten through platform::replace_file with kRegistryFileMode, while an object is
 * only created when absent. File versions built from lstat let callers tell whether the listing or
 * refs changed between two reads.
 */
#include "velmora/registry/registry_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "velmora/model/catalog_reader.hpp"
#include "velmora/model/json_writer.hpp"
#include "velmora/model/record_writer.hpp"
#include "velmora/platform/fs.hpp"
#include "velmora/platform/regular_file.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;

// Whether the file system gives metadata for `path` itself: a missing file
// reads as an empty registry or map; anything else there is read, and what
// is no regular file is refused (a folder fails as such).
bool has_metadata(const fs::path& path) {
  struct stat info {};
  // Any lstat failure, not only a missing file, reads as no metadata, so callers then return a new
  // registry or an empty map.
  return ::lstat(path.c_str(), &info) == 0;
}

// The whole file, which must be a regular file (no link is followed, and a
// FIFO is refused rather than waited on).
std::expected<std::string, RegistryError> read_registry_file(const fs::path& path) {
  auto bytes = platform::read_regular_file(path);
  if (!bytes) return std::unexpected(RegistryError::io(bytes.error()));
  return std::move(*bytes);
}

std::expected<void, RegistryError> replace(const fs::path& path, std::string_view text) {
  if (auto written = platform::replace_file(path, text, kRegistryFileMode); !written) {
    return std::unexpected(RegistryError::io(written.error()));
  }
  return {};
}

// The path of the object that `hash` stands for (`stored_object_name`).
// Errors name the hash as given.
std::expected<fs::path, RegistryError> stored_object_path(const fs::path& folder, std::string_view hash) {
  const auto name = stored_object_name(hash);
  // stored_object_name lowers uppercase hex, so a hash in either case reaches the same object.
  if (!name) return std::unexpected(RegistryError::message(fmt::format("invalid content hash \"{}\"", hash)));
  return object_path(folder, *name);
}

// The version of the file at `path` now; nothing when its metadata cannot be read.
std::optional<FileVersion> file_version(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  const auto nanoseconds = [](const timespec& time) {
    // For example, 2 s and 500 ns give 2000000500.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  };
  // Device, inode, size and both times are kept together: a file replaced by another has a
  // different inode, and an edit in place changes the size or the times.
  return FileVersion{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::int64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

}  // namespace

LocalRegistry new_registry() {
  LocalRegistry registry;
  // A fresh listing has spec version "1.0", a host named kRegistryDisplayName, and no entries.
  registry.spec_version = model::CompactText("1.0");
  registry.host.emplace();
  registry.host->display_name = model::CompactText(kRegistryDisplayName);
  return registry;
}

std::expected<LocalRegistry, RegistryError> load_registry(const fs::path& folder) {
  const fs::path path = folder / kCatalogFileName;
  // No file yet is not an error: the registry starts out new.
  if (!has_metadata(path)) return new_registry();
  auto bytes = read_registry_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto registry = model::load_catalog_from_slice(*bytes);
  // Bytes that do not parse as a catalog are a JSON error, not an I/O error.
  if (!registry) return std::unexpected(RegistryError::json(registry.error()));
  return std::move(*registry);
}

std::optional<FileVersion> listing_version(const fs::path& folder) { return file_version(folder / kCatalogFileName); }

std::optional<FileVersion> refs_version(const fs::path& folder) { return file_version(folder / kRefsFileName); }

RegistryVersion registry_version(const fs::path& folder) {
  return RegistryVersion{listing_version(folder), refs_version(folder)};
}

std::string catalog_to_pretty_json(const model::Velmora& catalog) { return model::write_catalog(catalog); }

std::expected<void, RegistryError> save_registry(const fs::path& folder, const LocalRegistry& registry) {
  return replace(folder / kCatalogFileName, catalog_to_pretty_json(registry));
}

std::expected<RefsMap, model::JsonError> load_string_map_from_slice(std::string_view bytes) {
  return model::parse_string_map(bytes);
}

std::expected<RefsMap, RegistryError> read_refs_file(const fs::path& path) {
  // As with the listing, no file reads as an empty map.
  if (!has_metadata(path)) return RefsMap{};
  auto bytes = read_registry_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto refs = load_string_map_from_slice(*bytes);
  if (!refs) return std::unexpected(RegistryError::json(refs.error()));
  return std::move(*refs);
}

std::expected<RefsMap, RegistryError> read_refs(const fs::path& folder) {
  return read_refs_file(folder / kRefsFileName);
}

// Writes one indented JSON object, with each source as a member name and its hash as the string
// value, in the map's iteration order.
std::string refs_to_json(const RefsMap& refs) {
  std::string out;
  model::JsonOutput output(out);
  model::JsonWriter writer(output, model::JsonLayout::Indented);
  writer.begin_object();
  for (const auto& [source, hash] : refs) {
    writer.name(source);
    writer.string(hash);
  }
  writer.end_object();
  return out;
}

std::expected<void, RegistryError> write_refs_file(const fs::path& path, const RefsMap& refs) {
  return replace(path, refs_to_json(refs));
}

std::expected<void, RegistryError> write_refs(const fs::path& folder, const RefsMap& refs) {
  return write_refs_file(folder / kRefsFileName, refs);
}

std::expected<void, RegistryError> store_object(const fs::path& folder, std::string_view hash, std::string_view bytes) {
  // object_path takes only a lowercase 64-digit hash, so objects are always named by their
  // lowercase form.
  auto path = object_path(folder, hash);
  if (!path) return std::unexpected(std::move(path.error()));
  auto stored = platform::create_file_if_absent(*path, bytes, kRegistryFileMode);
  if (!stored) return std::unexpected(RegistryError::io(stored.error()));
  // True means the file was made here; false means something already held the name.
  if (*stored) return {};
  // What is there already is taken as the object only when it is a file.
  if (auto kind = platform::check_entry_kind(AT_FDCWD, *path, platform::EntryKind::RegularFile, *path); !kind) {
    return std::unexpected(RegistryError::io(kind.error()));
  }
  // An existing regular file is kept as it is and its bytes are not read, since its name is their
  // hash.
  return {};
}

std::expected<std::string, RegistryError> read_cached_catalog(const fs::path& folder, std::string_view hash) {
  // Reads with no size limit, keeping only the bytes of the bounded read.
  auto read = read_cached_catalog_at_most(folder, hash, std::numeric_limits<std::size_t>::max());
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->bytes);
}

std::expected<platform::BoundedRead, RegistryError> read_cached_catalog_at_most(const fs::path& folder,
                                                                                std::string_view hash,
                                                                                std::size_t limit) {
  auto path = stored_object_path(folder, hash);
  if (!path) return std::unexpected(std::move(path.error()));
  auto read = platform::read_regular_file_at_most(*path, limit);
  if (!read) {
    // Read failures become a message naming the hash as given and the platform's error text.
    return std::unexpected(
        RegistryError::message(fmt::format("cannot read cached catalog {}: {}", hash, read.error().text)));
  }
  return std::move(*read);
}

bool is_object_missing(const fs::path& folder, std::string_view hash) {
  auto path = stored_object_path(folder, hash);
  struct stat info {};
  // True only for a valid hash whose object is absent (ENOENT). An invalid hash or any other lstat
  // error gives false.
  return path && ::lstat(path->c_str(), &info) != 0 && errno == ENOENT;
}

std::expected<bool, RegistryError> remove_object(const fs::path& folder, std::string_view hash) {
  auto path = stored_object_path(folder, hash);
  if (!path) return std::unexpected(std::move(path.error()));
  // True when the object was removed, false when it was already gone, and an I/O error otherwise.
  if (::unlink(path->c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(RegistryError::io(platform::IoError::from_errno(errno)));
}

}  // namespace velmora::registry
