#pragma once

// The local file behind a "file://" location, opened for reading as the one
// who named the location allows.

#include <expected>
#include <string_view>

#include "velmora/discover/location.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::discover {

/// Opens the local file that the "file://" `location` names, of the kind
/// `file` allows. Fails with "invalid file URL: {location}" when the URL
/// names no local path, and with an `Io` error (the system's text, or the
/// refusal "'{path}' is not a regular file") when it cannot be opened; the
/// location and the path shown as `bounded_shown_url` shows them.
std::expected<platform::UniqueFd, LocationError> open_file_location(std::string_view location, LocalFile file);

/// An `Io` error with `message` as its text.
LocationError location_io_error(std::string message);

}  // namespace velmora::discover
