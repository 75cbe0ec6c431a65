#pragma once
// Reading a whole document: a named file, or an input stream to its end.

#include <expected>
#include <string>

#include "velmora/platform/io.hpp"

namespace velmora::cli {

/// Returns the bytes of the file at `path`, read whole; fails with the I/O
/// error of opening or reading it (a folder fails as "Is a directory").
std::expected<std::string, platform::IoError> read_file(const std::string& path);

/// Returns every byte that `input` gives up to its end, retrying interrupted
/// reads; fails with the first other I/O error.
std::expected<std::string, platform::IoError> read_to_end(platform::InputStream& input);

}  // namespace velmora::cli
