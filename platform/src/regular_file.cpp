#include "velmora/platform/regular_file.hpp"

#include "velmora/platform/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string_view>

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

}  // namespace

std::expected<void, IoError> check_entry_kind(int dirfd, const fs::path& name, EntryKind kind, const fs::path& shown) {
  struct stat info {};
  if (::fstatat(dirfd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  if (auto refusal = kind_refusal(info.st_mode, kind, shown)) return std::unexpected(std::move(*refusal));
  return {};
}

std::expected<UniqueFd, IoError> open_regular_file_at(int dirfd, const fs::path& name, int flags, const fs::path& shown,
                                                      mode_t mode) {
  // Looked at first, so that a device is never opened (opening one may act).
  struct stat info {};
  if (::fstatat(dirfd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (auto refusal = file_refusal(info.st_mode, shown)) return std::unexpected(std::move(*refusal));
  } else if (errno != ENOENT || (flags & O_CREAT) == 0) {
    return std::unexpected(IoError::from_errno(errno));
  }
  // The entry may change meanwhile: the open follows no link and waits for
  // no writer, and what it opened is looked at again.
  UniqueFd fd(::openat(dirfd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    if (errno == ELOOP) return std::unexpected(refused(ELOOP, shown, "is a symbolic link"));
    return std::unexpected(IoError::from_errno(errno));
  }
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(IoError::from_errno(errno));
  if (auto refusal = file_refusal(info.st_mode, shown)) return std::unexpected(std::move(*refusal));
  return fd;
}

std::expected<std::string, IoError> read_regular_file(const fs::path& path) {
  auto fd = open_regular_file_at(AT_FDCWD, path, O_RDONLY, path);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return read_open_file(fd->get());
}

}  // namespace velmora::platform
