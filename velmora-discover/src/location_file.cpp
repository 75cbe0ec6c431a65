#include "location_file.hpp"

#include <fmt/format.h>

#include "velmora/discover/shown_url.hpp"
#include "velmora/platform/fs.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/regular_file.hpp"
#include "velmora/platform/url.hpp"

namespace velmora::discover {

std::expected<platform::UniqueFd, LocationError> open_file_location(std::string_view location, LocalFile file) {
  auto url = platform::Url::parse(location);
  auto path = url ? platform::file_url_to_path(*url) : std::unexpected(url.error());
  if (!path) {
    return std::unexpected(LocationError{.kind = LocationError::Kind::Message,
                                         .message = fmt::format("invalid file URL: {}", bounded_shown_url(location))});
  }
  // A refusal names the file as a message about a location shows it.
  auto opened = file == LocalFile::Regular
                    ? platform::open_regular_file_through_links(*path, bounded_shown_url(path->string()))
                    : platform::open_for_reading(*path);
  if (!opened) {
    // A refusal names the file already.
    const platform::IoError& error = opened.error();
    if (error.text != platform::IoError::from_errno(error.code).text) {
      return std::unexpected(location_io_error(error.text));
    }
    return std::unexpected(file_read_error(location, file, error.text));
  }
  return std::move(*opened);
}

LocationError file_read_error(std::string_view location, LocalFile file, std::string_view error) {
  const std::string shown = file == LocalFile::Any ? shown_url(location) : bounded_shown_url(location);
  return location_io_error(fmt::format("cannot read {}: {}", shown, error));
}

LocationError location_io_error(std::string message) {
  return LocationError{.kind = LocationError::Kind::Io, .message = std::move(message)};
}

}  // namespace velmora::discover
