#include "velmora/discover/location_stream.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>

#include "location_file.hpp"
#include "velmora/platform/fs.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/url.hpp"

namespace velmora::discover {
namespace {

// The block is allocated on the heap once per stream and reused for every read.
constexpr std::size_t kBlock = 1024 * 1024;
constexpr std::string_view kStopped = "the read was stopped";

std::expected<void, LocationError> stream_file(std::string_view location, const LocationSink& sink) {
  const auto fd = open_file_location(location, LocalFile::Regular);
  if (!fd) {
    return std::unexpected(fd.error());
  }
  const auto read_error = [&](const platform::IoError& error) {
    return std::unexpected(file_read_error(location, LocalFile::Regular, error));
  };
  struct stat before {};
  // This snapshot is taken before any byte is read, so that check_unchanged at end of file can
  // notice a file that changed while streaming.
  if (::fstat(fd->get(), &before) != 0) {
    return read_error(platform::IoError::from_errno(errno));
  }
  platform::FdInputStream input{fd->get()};
  const auto buffer = std::make_unique<std::uint8_t[]>(kBlock);
  for (;;) {
    // read_some may return fewer bytes than the block holds; a count of 0 marks end of file.
    const auto got = platform::read_some(input, std::span<std::uint8_t>{buffer.get(), kBlock});
    if (!got) {
      return read_error(got.error());
    }
    if (*got == 0) {
      // What was handed over is the file's only if it did not change meanwhile.
      if (auto unchanged = platform::check_unchanged(fd->get(), before); !unchanged) {
        return read_error(unchanged.error());
      }
      return {};
    }
    // The sink may be called many times with at most kBlock bytes each, and its false answer stops
    // the loop at once.
    if (!sink(std::string_view{reinterpret_cast<const char*>(buffer.get()), *got})) {
      return std::unexpected(location_io_error(std::string{kStopped}));
    }
  }
}

}  // namespace

std::expected<void, LocationError> stream_location(std::string_view location, const HttpClient& client,
                                                   const LocationSink& sink) {
  if (location.starts_with("file://")) {
    return stream_file(location, sink);
  }
  const auto url = platform::Url::parse(location);
  if (!url) {
    return std::unexpected(LocationError{
        .kind = LocationError::Kind::Http,
        .client =
            ClientError{.kind = ClientErrorKind::Builder, .causes = {std::string{platform::to_string(url.error())}}}});
  }
  // The flag lets the code tell a stop requested by the sink apart from a transfer failure after
  // http_get returns. It is checked first, so a stop is reported as stopped even if http_get also
  // failed.
  bool stopped = false;
  const platform::HttpBodySink body{.take = [&](std::string_view bytes) {
    stopped = !sink(bytes);
    return !stopped;
  }};
  const auto response = platform::http_get(client.request_for(*url, document_statuses), body);
  if (stopped) {
    return std::unexpected(location_io_error(std::string{kStopped}));
  }
  if (!response) {
    // error_of turns the platform error into a ClientError; body errors are reported as Io, like
    // in the bounded reader.
    ClientError error = error_of(response.error());
    if (error.kind == ClientErrorKind::Body) {
      return std::unexpected(location_io_error(error.text()));
    }
    return std::unexpected(LocationError{.kind = LocationError::Kind::Http, .client = std::move(error)});
  }
  if (auto failed = status_error(*response)) {
    return std::unexpected(LocationError{.kind = LocationError::Kind::Http, .client = std::move(*failed)});
  }
  return {};
}

}  // namespace velmora::discover
