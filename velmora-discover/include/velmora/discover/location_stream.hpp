#pragma once

// Reading a document of any size: its bytes go to the caller as they arrive
// rather than into memory, so that an artifact of gigabytes passes through
// a small buffer. The caller decides what becomes of the bytes, and throws
// away what it took when the read fails part-way.

#include <expected>
#include <functional>
#include <string_view>

#include "velmora/discover/http_client.hpp"
#include "velmora/discover/location.hpp"

namespace velmora::discover {

/// Takes the next bytes of a streamed document; returns false to stop the read.
using LocationSink = std::function<bool(std::string_view bytes)>;

/// Reads the document at `location` as `open_reference_location` does (a
/// "file://" location from disk, a regular file only, anything else through
/// the client, no size cap) and hands its bytes to `sink` in order. The body
/// of a response whose status a document read does not use never reaches the
/// sink: the read fails with the status error. Fails as
/// `open_reference_location` fails, also when the program is interrupted
/// during the read; when the sink stops the read, fails with an `Io` error
/// "the read was stopped", the sink's own reason being the caller's to keep.
std::expected<void, LocationError> stream_location(std::string_view location, const HttpClient& client,
                                                   const LocationSink& sink);

}  // namespace velmora::discover
