#include "velmora/discover/location.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "location_file.hpp"
#include "velmora/discover/shown_url.hpp"
#include "velmora/platform/fs.hpp"
#include "velmora/platform/url.hpp"

namespace velmora::discover {
namespace {

// Builds a Message error, the kind whose text() is the message itself.
LocationError message_error(std::string message) {
  return LocationError{.kind = LocationError::Kind::Message, .message = std::move(message)};
}

// Builds an Http error around a client error, so that text() uses the client error's own wording.
LocationError http_error(ClientError error) {
  return LocationError{.kind = LocationError::Kind::Http, .client = std::move(error)};
}

// The refusal of the command input `input`, a local path that exists but
// has no name that leads to it again (a pipe or a socket reached through
// /dev/stdin or /dev/fd/N): what it gives is gone once read, and a
// registered source is read again by each update.
LocationError unregistrable(std::string_view input) {
  return message_error(fmt::format("\"{}\" is not a file that can be registered: catalog update reads its source again",
                                   shown_url(input)));
}

// Whether the working folder has a name that a relative path can be made
// absolute against: it has none once it was removed.
bool working_folder_named() {
  // The error_code overload does not throw: on failure it returns an empty path, which is read
  // here as "no name".
  std::error_code error;
  return !std::filesystem::current_path(error).empty();
}

// The failure of the command input `input`, a relative path that exists,
// when the working folder has no name: it cannot be made absolute.
LocationError unnamed_working_folder(std::string_view input) {
  return message_error(
      fmt::format("cannot resolve path \"{}\": the working folder has no name, so the path cannot be made absolute",
                  shown_url(input)));
}

}  // namespace

// Http errors show the client error's text, while Message and Io errors show their message.
std::string LocationError::text() const { return kind == Kind::Http ? client.text() : message; }

std::expected<std::string, LocationError> location_from_input(std::string_view input) {
  // The "://" test looks anywhere in the input and does not check it, so any text holding it is
  // returned verbatim as a location.
  if (input.find("://") != std::string_view::npos) {
    return std::string{input};
  }
  const std::string path{input};
  // realpath with a null buffer allocates the result, and unique_ptr frees it with std::free. The
  // result is absolute with links resolved, relative input being read against the working folder.
  const std::unique_ptr<char, decltype(&std::free)> canonical{realpath(path.c_str(), nullptr), &std::free};
  if (!canonical) {
    struct stat info {};
    // errno is tested before stat runs, since stat may overwrite it. This branch is the case where
    // realpath reported ENOENT although stat still reaches the path.
    if (errno == ENOENT && ::stat(path.c_str(), &info) == 0) {
      // A relative path is only reported as unresolvable through the working folder when that
      // folder has no name. Every other such path is refused as unregistrable.
      if (std::filesystem::path(path).is_relative() && !working_folder_named()) {
        return std::unexpected(unnamed_working_folder(input));
      }
      return std::unexpected(unregistrable(input));
    }
    // Any other realpath failure gives the system's wording, e.g. "cannot resolve path
    // \"/no/such/c.json\": No such file or directory".
    return std::unexpected(
        message_error(fmt::format("cannot resolve path \"{}\": {}", shown_url(input), std::strerror(errno))));
  }
  // The canonical path is absolute, so the resulting file URL does not depend on the working
  // folder; href() is the serialized form.
  auto url = platform::path_to_file_url(canonical.get());
  if (!url) {
    return std::unexpected(message_error(fmt::format("cannot convert \"{}\" to a URL", shown_url(input))));
  }
  return url->href();
}

std::expected<std::string, LocationError> resolve_reference(std::string_view base, std::string_view reference) {
  // A reference that parses without a base is already absolute, so it is returned as given rather
  // than re-serialized.
  if (platform::Url::parse(reference)) {
    return std::string{reference};
  }
  const auto parsed_base = platform::Url::parse(base);
  // The reference is read against the base, where there is one.
  const auto fail = [&](platform::UrlError why) {
    return std::unexpected(message_error(fmt::format(
        "cannot resolve \"{}\" against \"{}\": {}", bounded_shown_url(reference, parsed_base ? &*parsed_base : nullptr),
        bounded_shown_location(base), platform::to_string(why))));
  };
  // A base that does not parse has no URL to join against, so its own parse error is reported.
  if (!parsed_base) {
    return fail(parsed_base.error());
  }
  const auto joined = parsed_base->join(reference);
  if (!joined) {
    return fail(joined.error());
  }
  return joined->href();
}

std::expected<LocationRead, LocationError> read_location_at_most(std::string_view location, const HttpClient& client,
                                                                 std::size_t limit, LocalFile file) {
  if (location.starts_with("file://")) {
    auto fd = open_file_location(location, file);
    if (!fd) {
      return std::unexpected(std::move(fd.error()));
    }
    auto read = platform::read_open_file_at_most(fd->get(), limit);
    if (!read) {
      return std::unexpected(file_read_error(location, file, read.error()));
    }
    // One extra byte is counted when data lay beyond the limit: with 10 bytes kept and more set,
    // received is 11.
    const std::size_t received = read->bytes.size() + (read->more ? 1 : 0);
    return LocationRead{.bytes = std::move(read->bytes), .more = read->more, .received = received};
  }

  // A location that does not parse is reported as a client Builder error, with the parse error's
  // text as its cause.
  const auto url = platform::Url::parse(location);
  if (!url) {
    return std::unexpected(http_error(
        ClientError{.kind = ClientErrorKind::Builder, .causes = {std::string{platform::to_string(url.error())}}}));
  }
  auto response = client.get(*url, document_statuses, limit);
  if (!response) {
    const std::size_t received = response.error().received;
    // Failures while reading the body become Io errors with the client's text; other client
    // failures stay Http. Both keep the received byte count.
    LocationError error = response.error().kind == ClientErrorKind::Body ? location_io_error(response.error().text())
                                                                         : http_error(std::move(response.error()));
    error.received = received;
    return std::unexpected(std::move(error));
  }
  // A response whose status status_error rejects is an Http failure that still reports how many
  // bytes arrived.
  if (auto failed = status_error(*response)) {
    LocationError error = http_error(std::move(*failed));
    error.received = response->received;
    return std::unexpected(std::move(error));
  }
  return LocationRead{
      .bytes = std::move(response->body), .more = response->body_over_cap, .received = response->received};
}

// Integer division gives whole MiB: a cap of 10485760 bytes is printed as 10.
LocationError larger_than_cap_error(std::string_view location) {
  return message_error(
      fmt::format("{} is larger than {} MiB", bounded_shown_url(location), catalog_size_cap / (1024 * 1024)));
}

std::expected<std::string, LocationError> read_location_capped(std::string_view location, const HttpClient& client,
                                                               LocalFile file) {
  auto read = read_location_at_most(location, client, catalog_size_cap, file);
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  // more is set only when there was data past the cap, so a body of exactly the cap is accepted
  // and one byte more is refused.
  if (read->more) {
    return std::unexpected(larger_than_cap_error(location));
  }
  return std::move(read->bytes);
}

std::expected<std::string, LocationError> open_reference_location(std::string_view location, const HttpClient& client) {
  // The maximum size_t acts as no limit. LocalFile::Regular means only regular files are read for
  // references.
  auto read = read_location_at_most(location, client, std::numeric_limits<std::size_t>::max(), LocalFile::Regular);
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  return std::move(read->bytes);
}

}  // namespace velmora::discover
