#pragma once
// Reading the files of an image layout.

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

}  // namespace velmora::oci
