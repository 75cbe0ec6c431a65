#pragma once
// Entries of a folder that are no regular files (a FIFO, a symbolic link, a
// folder, a socket), for the tests of code that must refuse them.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velmora::testing {

/// Makes an entry of `kind` ("fifo", "link", "folder" or "socket") at
/// `path`, where nothing may be; a link points to `link_target`. Returns
/// whether it was made.
inline bool make_special_entry(std::string_view kind, const std::filesystem::path& path,
                               const std::filesystem::path& link_target = {}) {
  std::error_code error;
  if (kind == "fifo") return ::mkfifo(path.c_str(), 0600) == 0;
  if (kind == "link") {
    std::filesystem::create_symlink(link_target, path, error);
    return !error;
  }
  if (kind == "folder") return std::filesystem::create_directory(path, error) && !error;
  if (kind != "socket") return false;
  // Socket paths are short: bound under a short name, then moved.
  const std::string bound = "/tmp/velmora-socket-" + std::to_string(::getpid());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, bound.c_str(), sizeof(address.sun_path) - 1);
  const bool bound_ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  if (!bound_ok) return false;
  std::filesystem::rename(bound, path, error);
  return !error;
}

}  // namespace velmora::testing
