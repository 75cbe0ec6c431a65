#pragma once

// Where the registry lives and the names inside its folder.
//
// The registry folder holds "catalog.json" (the registered catalogs),
// "refs.json" (which source was last stored under which content hash) and
// "objects" (one file per content hash). This module alone builds paths in
// it: an object's path is made only from a content hash of 64 lower-case
// hexadecimal digits, so that no text read from a file or given by a peer
// can name a file outside "objects".
//
// The registry's files hold source URLs, passwords included: the folders
// the registry makes are its owner's alone (0700), and so are its files
// (0600). A folder that exists already is left as it is.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/platform/io.hpp"
#include "velmora/platform/unique_fd.hpp"
#include "velmora/registry/registry_error.hpp"

namespace velmora::registry {

/// The environment variable that names the registry folder.
inline constexpr std::string_view kCacheDirVariable = "VELMORA_CACHE_DIR";
/// The registry folder's name inside the home folder.
inline constexpr std::string_view kDefaultFolderName = ".velmora";
inline constexpr std::string_view kCatalogFileName = "catalog.json";
inline constexpr std::string_view kRefsFileName = "refs.json";
inline constexpr std::string_view kObjectsFolderName = "objects";
/// The lock file that commands changing the registry lock (see registry_update.hpp).
inline constexpr std::string_view kLockFileName = "registry.lock";
/// The modes of the folders and files that the registry makes, less the umask.
inline constexpr mode_t kRegistryFolderMode = 0700;
inline constexpr mode_t kRegistryFileMode = 0600;

/// Returns the registry folder: $VELMORA_CACHE_DIR when it is set and valid
/// UTF-8, taken as it is (an empty value is the empty path: the files are
/// then taken from the working folder); else ".velmora" in the home folder
/// ($HOME when set and not empty, else the password database's entry of
/// the user). Fails with CacheDir "cannot determine home directory" when
/// there is no home folder. Creates nothing.
std::expected<std::filesystem::path, RegistryError> cache_dir();

/// Whether `hash` is a content hash as the store names objects: exactly 64
/// lower-case hexadecimal digits.
bool is_content_hash(std::string_view hash);

/// The name of the object that a hash recorded in the registry's files
/// stands for: 64 hexadecimal digits in either letter case name the object
/// of their lower-case form (a hash written in upper case by hand or by a
/// peer names the same object). Nothing for any other text.
std::optional<std::string> stored_object_name(std::string_view hash);

/// Whether two recorded hashes stand for the same object: their
/// `stored_object_name`s are equal, or, for texts that name no object, the
/// texts are equal byte for byte.
bool names_same_object(std::string_view a, std::string_view b);

/// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits: the
/// name under which the bytes are stored. Fails with Message, the crypto
/// library's text, when the crypto library cannot compute it.
std::expected<std::string, RegistryError> content_hash(std::string_view bytes);

/// `folder`/objects/<hash>.json. Fails with Message "invalid content hash
/// \"{}\"" (the text as given) unless `is_content_hash(hash)`. The one place
/// where paths of objects are made.
std::expected<std::filesystem::path, RegistryError> object_path(const std::filesystem::path& folder,
                                                                std::string_view hash);

/// "file://" followed by the object's path as text: what a registry entry
/// carries as its url. Informative only; objects are found by their hash.
/// Fails as `object_path`.
std::expected<std::string, RegistryError> object_file_url(const std::filesystem::path& folder, std::string_view hash);

/// Whether `name` is the name of a file in the registry folder that is
/// replaced whole, through a temporary file beside it, when it changes:
/// "catalog.json" and "refs.json".
bool is_replaced_file_name(std::string_view name);

/// Whether `name` is one of the registry's own names in its folder:
/// "catalog.json", "refs.json", "registry.lock", "objects", or the name of
/// a temporary file that replaces "catalog.json" or "refs.json". (Every
/// name in "objects" is the registry's.)
bool is_registry_file_name(std::string_view name);

/// Whether `file` (its status) is one of the own files of the registry in
/// `folder`, under whatever name it is reached: the file of one of its names
/// in the registry folder (`is_registry_file_name`) or of any name in
/// "objects". Links inside the registry folder are not followed, as the
/// registry follows none; "objects" is reached as the registry reaches it.
/// False when the folders cannot be opened or listed.
bool is_registry_file(const std::filesystem::path& folder, const struct stat& file);

/// Whether writing the file `name` in the open folder `parent` (its
/// descriptor, which may be O_PATH) would write over one of the own files
/// of the registry in `folder`: when `parent` is the registry folder
/// itself, compared by device and inode, and `name` one of its names
/// (`is_registry_file_name`; in a folder that does not tell letter case
/// apart, or where that cannot be found out, in any letter case); when
/// `parent` is its "objects" folder; or when the file that `name` names in
/// `parent` (not followed if it is a link) `is_registry_file`. False when
/// there is no registry folder. Fails with Io when `parent` cannot be
/// looked at.
std::expected<bool, RegistryError> writes_registry_file(const std::filesystem::path& folder, int parent,
                                                        std::string_view name);

/// Whether the open folder `fd` (which may be O_PATH) is the registry
/// folder `folder` itself, compared by device and inode: a file made in it
/// stands beside the registry's own. False when there is no registry
/// folder. Fails with Io when `fd` cannot be looked at.
std::expected<bool, RegistryError> is_registry_folder(const std::filesystem::path& folder, int fd);

/// What writing into a folder reaches of the registry.
enum class RegistryReach : std::uint8_t {
  None,     ///< nothing of the registry's
  OwnFile,  ///< one of its own files or folders, or a folder inside one
  Folder,   ///< the registry folder itself, where the written names stand beside its own
};

/// What making the folder `path` with its missing parents (as
/// std::filesystem::create_directories makes them) and writing in it would
/// reach of the registry in `folder`. The path is walked as the system
/// walks it, one name at a time from the working folder (from "/" when it
/// begins with "/"), existing names and links followed; a link to what does
/// not exist yet leads where its text does, as the folders it names would
/// be made there; the names that do not exist yet are folders to be made,
/// and a ".." after one of them leaves it again. `OwnFile` when a step goes
/// from the registry folder itself, compared by device and inode, to one of
/// its names (`is_registry_file_name`, with the letter-case rule of
/// `writes_registry_file`), or reaches one of the registry's own folders or
/// a folder inside one ("objects" as the registry reaches it, any other of
/// its names that is a folder; by device and inode, so that no link, "..",
/// bind mount or other spelling of the registry's path gets around it), or
/// when the first missing folder would be made in such a folder; `Folder`
/// when the path ends at the registry folder itself (where the written
/// names would stand beside the registry's own). When the registry folder
/// does not exist yet, it is found as the same walk finds it (a link to a
/// folder still to be made leads there): `Folder` when the path makes it
/// (the same folders still to be made below the same existing folder) and
/// ends there, `OwnFile` when it goes on to one of its names in it. `None`
/// when a name on the way cannot be entered for another reason than that
/// it is missing: the making of the folder stops there too. Fails with Io
/// when the folder that a walk starts from cannot be opened.
std::expected<RegistryReach, RegistryError> writes_into_registry(const std::filesystem::path& folder,
                                                                 const std::filesystem::path& path);

/// Where the making of a folder goes on from: the last folder on its path
/// that existed when the path was checked, held open since, and the names
/// that lead on from there, in order. Move-only.
struct PendingFolder {
  platform::UniqueFd from;
  std::vector<std::string> names;
  /// The path as it was given, whose last names are `names`: what an error
  /// about one of them shows.
  std::string path;
};

/// A checked folder path: what it reaches of the registry, and where its
/// making goes on from.
struct CheckedFolder {
  RegistryReach reach = RegistryReach::None;
  PendingFolder pending;
};

/// `writes_into_registry` of `path` for the registry in `folder` (`None`
/// without a registry folder), and the path walked as the system walks it,
/// links followed where they lead to something, up to the first name that
/// does not exist or cannot be entered: the folder reached there is held
/// (`PendingFolder`), so that a folder or link put in place of one on the
/// way afterwards changes nothing. Fails as `writes_into_registry`.
std::expected<CheckedFolder, RegistryError> check_folder_path(const std::optional<std::filesystem::path>& folder,
                                                              const std::filesystem::path& path);

/// A folder made for writing, or what of the registry its path reached.
struct MadeFolder {
  RegistryReach reach = RegistryReach::None;
  /// The folder, open for reading and for calls relative to it, when
  /// `reach` is `None`.
  platform::UniqueFd fd;
};

/// Makes the folder of `pending`: from its held folder, one name at a time,
/// each one made when missing (mode 0777 less the umask) and entered through
/// the descriptor of the one before without following a link, whether it
/// was made here or found; a ".." goes back to the folder held for the name
/// before it (from the held folder itself, to its parent), never through
/// what stands at a name meanwhile. Before each step and at the end the
/// registry in `folder`, when it exists, is looked for as
/// `writes_into_registry` looks for it, by device and inode: the making
/// stops there, with nothing made in the registry, and the result is what
/// was reached. Fails, with nothing made below it, when a link or anything
/// else that is not a folder stands at a name: "'{path}' is a symbolic
/// link" or "'{path}' is not a folder" (`platform::check_entry_kind`), the
/// path as given up to that name, its password hidden
/// (`platform::shown_piece`); with the system's error when a name cannot be
/// made or entered otherwise.
std::expected<MadeFolder, platform::IoError> make_pending_folder(const std::optional<std::filesystem::path>& folder,
                                                                 PendingFolder pending);

/// Creates the registry folder when it is missing, with mode
/// `kRegistryFolderMode`, and its missing parents as the umask gives them.
/// The empty path (the working folder) exists. Fails with Io and the
/// system's text.
std::expected<void, RegistryError> create_registry_folder(const std::filesystem::path& folder);

/// Creates `folder`/objects with every missing parent, the registry folder
/// included (`create_registry_folder`; "objects" too with mode
/// `kRegistryFolderMode`). Fails with Io and the system's text.
std::expected<void, RegistryError> create_objects_folder(const std::filesystem::path& folder);

}  // namespace velmora::registry
