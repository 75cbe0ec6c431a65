#pragma once

// How the source of a catalog add is read: directly as a location (local
// paths, file URLs, http URLs), or found by discovery (https URLs, other
// schemes, and texts that look like a host).

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "velmora/discover/discovery.hpp"
#include "velmora/discover/discovery_fetcher.hpp"
#include "velmora/discover/location.hpp"

namespace velmora::discover {

/// The outcome of source resolution.
struct ResolvedSource {
  /// A location that the caller reads itself (`read_location_capped`).
  struct Location {
    std::string location;
  };
  /// A catalog that discovery found: its final URL, its body as received,
  /// and how it was found. The caller parses the body itself.
  struct Discovered {
    std::string url;
    std::string body;
    DiscoveryMethod method = DiscoveryMethod::Direct;
  };
  std::variant<Location, Discovered> value;
};

/// True when the source resolver hands `text` (trimmed of white space) to
/// discovery, unless it names an existing file or folder: it holds "://"
/// (but starts with neither "file://" nor "http://"), or its first segment
/// (up to the first "/") starts with an ASCII letter or digit and holds "."
/// or ":" or is "localhost".
bool goes_to_discovery(std::string_view text);

/// The address that discovery reads for the source `text` (trimmed of
/// white space): `text` itself when it holds "://", else "https://" and
/// `text`.
std::string discovery_address(std::string_view text);

/// Decides how `input` (trimmed of white space) is read. Texts starting
/// with "file://" or "http://", and paths where a file or folder exists, are
/// locations (`location_from_input`, whose errors pass through). Other texts
/// with "://" go to discovery, whose error text becomes the message. Texts
/// whose first segment (up to the first "/") starts with an ASCII letter or
/// digit and holds "." or ":" or is "localhost" go to discovery too; their
/// failure message ends with "\n  (there is no local file \"{input}\"
/// either)". Anything else is a local path that does not exist. Errors are
/// `Message` errors of `LocationError`.
std::expected<ResolvedSource, LocationError> resolve_catalog_source(std::string_view input, DiscoveryFetcher& fetcher);

}  // namespace velmora::discover
