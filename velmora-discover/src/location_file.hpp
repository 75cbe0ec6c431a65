#pragma once

// The local file behind a "file://" location, opened for reading as the one
// who named the location allows.

#include <expected>
#include <string_view>

#include "velmora/discover/location.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::discover {

/// Opens the local file that the "file://" `location` names, of the kind
/// `file` allows. Fails with "invalid file URL: {location}" when the URL
/// names no local path, and with an `Io` error when it cannot be opened:
/// the system's error as `file_read_error` words it, or the refusal
/// "'{path}' is not a regular file", the path shown as `bounded_shown_url`
/// shows it.
std::expected<platform::UniqueFd, LocationError> open_file_location(std::string_view location, LocalFile file);

/// The `Io` error of the local file of the "file://" `location`, of the
/// kind `file`, that cannot be opened or read for `error`: "cannot read
/// {location}: {error}" where the error's text names no file
/// (`platform::IoError::names_no_file`), the location shown whole when the
/// user named it (`LocalFile::Any`, command input), else as a message about
/// a location shows it (`bounded_shown_url`); a refusal's text as it is.
LocationError file_read_error(std::string_view location, LocalFile file, const platform::IoError& error);

/// An `Io` error with `message` as its text.
LocationError location_io_error(std::string message);

}  // namespace velmora::discover
