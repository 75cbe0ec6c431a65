#pragma once

// Opening files that must be regular files, in folders that other people
// or programs may have filled: a symbolic link is never followed, and a
// FIFO, a socket or a device is refused before anything waits on it; and
// opening files that a document names, where a symbolic link to a regular
// file is taken, but nothing else that is not a regular file.
//
// The caller decides how a refused entry is named in the error (`shown`).
// Refusals are worded "'{shown}' is a symbolic link", "'{shown}' is not a
// folder" and "'{shown}' is not a regular file"; every other failure is the
// system's error with its own text.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::platform {

/// What an entry of a folder must be.
enum class EntryKind : std::uint8_t { Folder, RegularFile };

/// Succeeds when the entry `name` of the folder `dirfd` (AT_FDCWD for the
/// working folder, or an absolute `name`), looked at without following a
/// symbolic link, is of `kind`. Fails with the system's error when it cannot
/// be looked at (ENOENT when it is missing) and otherwise with a refusal
/// naming `shown`: a link (ELOOP), not a folder (ENOTDIR), not a regular
/// file (EINVAL).
std::expected<void, IoError> check_entry_kind(int dirfd, const std::filesystem::path& name, EntryKind kind,
                                              const std::filesystem::path& shown);

/// Makes the folder `name` in the folder `dirfd` (0777 less the umask)
/// unless something is there already, and opens it for calls relative to it
/// (O_PATH) without following a symbolic link, whoever made it: a link or
/// anything else that is not a folder there is refused as
/// `check_entry_kind` words it, naming `shown`. Fails with the system's
/// error when it cannot be made or opened otherwise. The descriptor is
/// closed on exec.
std::expected<UniqueFd, IoError> make_folder_at(int dirfd, const std::filesystem::path& name,
                                                const std::filesystem::path& shown);

/// `make_folder_at`, the name that a refusal shows made by `shown` only
/// when there is a refusal.
std::expected<UniqueFd, IoError> make_folder_at(int dirfd, const std::filesystem::path& name,
                                                const std::function<std::filesystem::path()>& shown);

/// Opens the entry `name` of the folder `dirfd` as a regular file with
/// `flags` (O_RDONLY, or O_RDWR | O_CREAT, ...), never following a symbolic
/// link and never waiting to open: a link or anything else that is not a
/// regular file is refused as `check_entry_kind` words it, except a folder,
/// which fails with EISDIR and the system's text ("Is a directory") as
/// reading a folder does. With O_CREAT a missing file is created with `mode`
/// less the umask. The descriptor is closed on exec.
std::expected<UniqueFd, IoError> open_regular_file_at(int dirfd, const std::filesystem::path& name, int flags,
                                                      const std::filesystem::path& shown, mode_t mode = 0600);

/// Opens the file at `path` for reading as a regular file, following
/// symbolic links (a link to a regular file is taken), never waiting to
/// open: anything else, a folder included, is refused before it is opened
/// as "'{path}' is not a regular file" (EINVAL), and looked at again once
/// open. Fails with the system's error when it cannot be looked at or
/// opened. The descriptor is closed on exec.
std::expected<UniqueFd, IoError> open_regular_file_through_links(const std::filesystem::path& path);

/// `open_regular_file_through_links`, its refusals naming the file as `shown`.
std::expected<UniqueFd, IoError> open_regular_file_through_links(const std::filesystem::path& path,
                                                                 const std::filesystem::path& shown);

/// The whole content of the regular file at `path`, opened as
/// `open_regular_file_at` does, refusals naming `path`.
std::expected<std::string, IoError> read_regular_file(const std::filesystem::path& path);

/// The first bytes of the regular file at `path`, at most `limit` of them,
/// and whether it holds more (`read_open_file_at_most`); opened and failing
/// as `read_regular_file`.
std::expected<BoundedRead, IoError> read_regular_file_at_most(const std::filesystem::path& path, std::size_t limit);

}  // namespace velmora::platform
