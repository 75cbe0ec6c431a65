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
  // A parse failure and a URL with no local path both end in the same "invalid file URL" message;
  // the parse error only keeps the types aligned.
  auto path = url ? platform::file_url_to_path(*url) : std::unexpected(url.error());
  if (!path) {
    return std::unexpected(LocationError{.kind = LocationError::Kind::Message,
                                         .message = fmt::format("invalid file URL: {}", bounded_shown_url(location))});
  }
  // A refusal names the file as a message about a location shows it.
  auto opened = file == LocalFile::Regular
                    ? platform::open_regular_file_through_links(*path, bounded_shown_url(path->string()))
                    : platform::open_for_reading(*path);
  if (!opened) return std::unexpected(file_read_error(location, file, opened.error()));
  return std::move(*opened);
}

LocationError file_read_error(std::string_view location, LocalFile file, const platform::IoError& error) {
  // A refusal names the file already.
  if (!error.names_no_file()) return location_io_error(error.text);
  const std::string shown = file == LocalFile::Any ? shown_url(location) : bounded_shown_url(location);
  return location_io_error(fmt::format("cannot read {}: {}", shown, error.text));
}

LocationError location_io_error(std::string message) {
  return LocationError{.kind = LocationError::Kind::Io, .message = std::move(message)};
}

}  // namespace velmora::discover
