#pragma once
// Reading the files of an image layout.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "velmora/platform/io.hpp"

namespace velmora::oci {

/// The whole content of the file `relative` below the folder `dir`, read
/// without following a symbolic link below `dir`: each folder on the way
/// must be a real folder and the file a regular file (no link, FIFO, device
/// or socket, which is refused before it is opened). Fails with the I/O
/// error, whose text names the entry below `dir` that failed (as
/// "'blobs/sha256': No such file or directory" or "'index.json' is a
/// symbolic link"); a failure to open `dir` itself carries the system's
/// text alone, since the caller names the folder.
std::expected<std::string, platform::IoError> read_regular_file_beneath(const std::filesystem::path& dir,
                                                                        const std::filesystem::path& relative);

/// What `read_regular_file_of_size` found: the file's size, and its bytes
/// when that size was the one asked for (else nothing was read).
struct SizedContent {
  std::string bytes;
  std::uint64_t size = 0;
};

/// The content of the file `relative` below `dir`, opened as
/// `read_regular_file_beneath` opens it, when it is `size` bytes long. The
/// file's size is looked at before anything is read: a file of another size
/// is not read, and its size is returned with no bytes. Otherwise at most
/// `size` bytes and one more are read; a file that changed meanwhile is
/// returned with the size it has then, and no bytes. Fails as
/// `read_regular_file_beneath` does.
std::expected<SizedContent, platform::IoError> read_regular_file_of_size(const std::filesystem::path& dir,
                                                                         const std::filesystem::path& relative,
                                                                         std::uint64_t size);

}  // namespace velmora::oci
