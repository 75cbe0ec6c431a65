#include "velmora/platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>

#include "velmora/platform/fs.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

IoError refused(int code, const fs::path& shown, std::string_view what) {
  return IoError{code, "'" + shown.string() + "' " + std::string(what)};
}

// Why an entry of the file type `mode` is not of `kind`, or nothing when it is.
std::optional<IoError> kind_refusal(mode_t mode, EntryKind kind, const fs::path& shown) {
  if (S_ISLNK(mode)) return refused(ELOOP, shown, "is a symbolic link");
  if (kind == EntryKind::Folder && !S_ISDIR(mode)) return refused(ENOTDIR, shown, "is not a folder");
  if (kind == EntryKind::RegularFile && !S_ISREG(mode)) return refused(EINVAL, shown, "is not a regular file");
  return std::nullopt;
}

// As `kind_refusal` for a regular file, but a folder fails as the system says.
std::optional<IoError> file_refusal(mode_t mode, const fs::path& shown) {
  if (S_ISDIR(mode)) return IoError::from_errno(EISDIR);
  return kind_refusal(mode, EntryKind::RegularFile, shown);
}

// How a regular file's opener takes a symbolic link at the end of the name.
enum class Links : std::uint8_t {
  Refused,   // refused as a link; a folder fails as the system says
  Followed,  // followed; a folder is refused as any other non-regular file
};

// Why an entry of the file type `mode` cannot be opened as a regular file,
// or nothing when it can.
std::optional<IoError> open_refusal(mode_t mode, const fs::path& shown, Links links) {
  return links == Links::Refused ? file_refusal(mode, shown) : kind_refusal(mode, EntryKind::RegularFile, shown);
}

// Opens the entry `name` of `dirfd` as a regular file, never waiting to
// open; the rules of `open_regular_file_at`, with links as `links` says.
std::expected<UniqueFd, IoError> open_checked(int dirfd, const fs::path& name, int flags, const fs::path& shown,
                                              mode_t mode, Links links) {
  const int no_follow = links == Links::Refused ? AT_SYMLINK_NOFOLLOW : 0;
  // Looked at first, so that a device is never opened (opening one may act).
  struct stat info {};
  if (::fstatat(dirfd, name.c_str(), &info, no_follow) == 0) {
    if (auto refusal = open_refusal(info.st_mode, shown, links)) return std::unexpected(std::move(*refusal));
  } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  // The entry may change meanwhile: the open waits for no writer (and
  // follows no link where links are refused), and what it opened is looked
  // at again.
  const int open_flags = flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (links == Links::Refused ? O_NOFOLLOW : 0);
  UniqueFd fd(::openat(dirfd, name.c_str(), open_flags, mode));
  if (fd.get() < 0) {
    if (errno == ELOOP && links == Links::Refused) return std::unexpected(refused(ELOOP, shown, "is a symbolic link"));
    return std::unexpected(IoError::from_errno(errno));
  }
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(IoError::from_errno(errno));
  if (auto refusal = open_refusal(info.st_mode, shown, links)) return std::unexpected(std::move(*refusal));
  return fd;
}

}  // namespace

std::expected<void, IoError> check_entry_kind(int dirfd, const fs::path& name, EntryKind kind, const fs::path& shown) {
  struct stat info {};
  if (::fstatat(dirfd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  if (auto refusal = kind_refusal(info.st_mode, kind, shown)) return std::unexpected(std::move(*refusal));
  return {};
}

std::expected<UniqueFd, IoError> make_folder_at(int dirfd, const fs::path& name, const fs::path& shown) {
  return make_folder_at(dirfd, name, [&shown] { return shown; });
}

std::expected<UniqueFd, IoError> make_folder_at(int dirfd, const fs::path& name,
                                                const std::function<fs::path()>& shown) {
  if (::mkdirat(dirfd, name.c_str(), 0777) != 0 && errno != EEXIST) {
    return std::unexpected(IoError::from_errno(errno));
  }
  UniqueFd folder(::openat(dirfd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() >= 0) return folder;
  const int code = errno;
  if (code == ENOTDIR) {
    if (auto kind = check_entry_kind(dirfd, name, EntryKind::Folder, shown()); !kind) {
      return std::unexpected(std::move(kind.error()));
    }
  }
  return std::unexpected(IoError::from_errno(code));
}

std::expected<UniqueFd, IoError> open_regular_file_at(int dirfd, const fs::path& name, int flags, const fs::path& shown,
                                                      mode_t mode) {
  return open_checked(dirfd, name, flags, shown, mode, Links::Refused);
}

std::expected<UniqueFd, IoError> open_regular_file_through_links(const fs::path& path, const fs::path& shown) {
  return open_checked(AT_FDCWD, path, O_RDONLY, shown, 0, Links::Followed);
}

std::expected<UniqueFd, IoError> open_regular_file_through_links(const fs::path& path) {
  return open_regular_file_through_links(path, path);
}

std::expected<std::string, IoError> read_regular_file(const fs::path& path) {
  auto read = read_regular_file_at_most(path, std::numeric_limits<std::size_t>::max());
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->bytes);
}

std::expected<BoundedRead, IoError> read_regular_file_at_most(const fs::path& path, std::size_t limit) {
  auto fd = open_regular_file_at(AT_FDCWD, path, O_RDONLY, path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return read_open_file_at_most(fd->get(), limit);
}

}  // namespace velmora::platform
