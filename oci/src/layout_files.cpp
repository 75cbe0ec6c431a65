#include "layout_files.hpp"

#include <velmora/platform/unique_fd.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::oci {
namespace {

platform::IoError refused(int code, const std::filesystem::path& relative, std::string_view what) {
  return platform::IoError{code, "'" + relative.string() + "' " + std::string(what)};
}

// Why the entry `name` of the folder `dirfd` cannot be opened as a folder
// or a regular file without following a link, or nothing when it can.
std::expected<void, platform::IoError> check_kind(int dirfd, const char* name, bool folder,
                                                  const std::filesystem::path& relative) {
  struct stat info;
  if (::fstatat(dirfd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(platform::IoError::from_errno(errno));
  }
  if (S_ISLNK(info.st_mode)) return std::unexpected(refused(ELOOP, relative, "is a symbolic link"));
  if (folder && !S_ISDIR(info.st_mode)) return std::unexpected(refused(ENOTDIR, relative, "is not a folder"));
  if (!folder && !S_ISREG(info.st_mode)) return std::unexpected(refused(EINVAL, relative, "is not a regular file"));
  return {};
}

}  // namespace

std::expected<std::string, platform::IoError> read_regular_file_beneath(const std::filesystem::path& dir,
                                                                        const std::filesystem::path& relative) {
  // The layout folder itself is the caller's choice and may be a link.
  platform::UniqueFd current(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return std::unexpected(platform::IoError::from_errno(errno));
  std::filesystem::path walked;
  std::filesystem::path name;
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    name = *part;
    walked /= name;
    bool last = std::next(part) == relative.end();
    if (auto kind = check_kind(current.get(), name.c_str(), !last, walked); !kind) {
      return std::unexpected(kind.error());
    }
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK | O_NOCTTY : O_DIRECTORY);
    platform::UniqueFd next(::openat(current.get(), name.c_str(), flags));
    if (next.get() < 0) return std::unexpected(platform::IoError::from_errno(errno));
    current = std::move(next);
  }
  // The entry may have changed since it was checked: check what was opened.
  struct stat info;
  if (::fstat(current.get(), &info) != 0) return std::unexpected(platform::IoError::from_errno(errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(refused(EINVAL, relative, "is not a regular file"));
  platform::FdInputStream input(current.get());
  return platform::read_to_end(input);
}

}  // namespace velmora::oci
