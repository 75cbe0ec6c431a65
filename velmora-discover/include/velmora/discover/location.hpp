#pragma once

// Document locations: the URL texts by which the registry commands name what
// they read. A location is a file URL for a local file or an http or https
// URL for a web resource; this module makes locations from command input and
// from references inside catalogs, and reads them whole.
//
// A message about a location, or a reference, shows it as
// `bounded_shown_url` does (its password masked, a long one cut): a walk
// over a catalog gives such a message for each of its references, which
// would otherwise repeat the catalog's long address whole each time.
// Command input is shown whole (`shown_url`).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "velmora/discover/http_client.hpp"
#include "velmora/platform/fs.hpp"

namespace velmora::discover {

/// The most bytes of a catalog: 10 MiB.
inline constexpr std::size_t catalog_size_cap = 10 * 1024 * 1024;

/// What the local file of a "file://" location may be, by who named it.
enum class LocalFile : std::uint8_t {
  /// Whatever the path opens, read as `cat` reads it (a FIFO, a device,
  /// /dev/stdin): the user typed the location.
  Any,
  /// A regular file, reached through symbolic links or not; anything else
  /// is refused without waiting, as "'{path}' is not a regular file": a
  /// document named the location.
  Regular,
};

/// Why a location cannot be made or read.
struct LocationError {
  enum class Kind {
    Message,  ///< a finished message, e.g. "cannot resolve path \"x\": No such file or directory"
    Io,       ///< a file or a body could not be read; `message` is the error's own text
    Http,     ///< the request failed or answered with a status that a document read does not
              ///< use (`document_statuses`); see `client`
  };
  Kind kind = Kind::Message;
  std::string message{};
  ClientError client{};
  /// The bytes received before the read failed: over the web, the response
  /// heads and bodies (of a status that is not used, at most
  /// `platform::http_unused_body_cap` of its body); 0 for a local file.
  std::size_t received = 0;

  /// The message, or the client error's text for `Http`.
  std::string text() const;
};

/// The location of command input, a source to register: a text that holds
/// "://" anywhere comes back unchanged (a malformed one fails only when it
/// is read); any other text is a local path that must exist, and becomes
/// the "file:///" URL of its canonical absolute path (links resolved). A
/// path that exists but has no name to be found again by (a pipe or socket
/// at /dev/stdin or /dev/fd/N) fails with "\"{input}\" is not a file that
/// can be registered: catalog update reads its source again"; a relative
/// path that exists, while the working folder has no name (it was
/// removed), with "cannot resolve path \"{input}\": the working folder has
/// no name, so the path cannot be made absolute". Fails too with "cannot
/// resolve path \"{input}\": {system error}" or "cannot convert
/// \"{input}\" to a URL".
std::expected<std::string, LocationError> location_from_input(std::string_view input);

/// The location of `reference` (an entry's URL) inside the catalog at
/// `base`: a reference that is an absolute URL by itself comes back exactly
/// as written; a relative one is joined onto the base and comes back in the
/// URL parser's normalised form. Fails with "cannot resolve \"{reference}\"
/// against \"{base}\": {parser error}" (the base's error when the base does
/// not parse), both shown as messages about a location show them.
std::expected<std::string, LocationError> resolve_reference(std::string_view base, std::string_view reference);

/// The bytes of the catalog at `location`, at most `catalog_size_cap`. A
/// location that starts with "file://" is a local file of the kind `file`
/// allows ("invalid file URL: {location}" when it names none; `Io` when it
/// is refused, or cannot be opened or read: "cannot read {location}:
/// {system's text}", the location shown whole for `LocalFile::Any`, which
/// the user named); any other text is requested
/// through the client (`Http` when the request fails or the status is not
/// one of `document_statuses`, whose body is then never read as the
/// document; `Io` when the body cannot be received). A longer document fails
/// with "{location} is larger than 10 MiB". A local file's read gives up
/// once the program is interrupted (`Io`, "cannot read {location}: the
/// program was interrupted").
std::expected<std::string, LocationError> read_location_capped(std::string_view location, const HttpClient& client,
                                                               LocalFile file);

/// What a bounded read of a location gave.
struct LocationRead {
  /// The first bytes of the document.
  std::string bytes;
  /// True when the document holds more than `bytes`.
  bool more = false;
  /// Every byte received to read it: from a file, the bytes read (one more
  /// than `bytes` when `more`); over the web, the response heads and the
  /// bodies of every hop, what arrived past the limit included.
  std::size_t received = 0;
};

/// The first bytes of the document at `location`, at most `limit` of them,
/// and whether it holds more (one byte past them tells, or over the web the
/// rest of the block received): read as `read_location_capped` reads it,
/// with the same errors, but without its size rule. An error says what was
/// received before it.
std::expected<LocationRead, LocationError> read_location_at_most(std::string_view location, const HttpClient& client,
                                                                 std::size_t limit, LocalFile file);

/// The error of a document at `location` that holds more than
/// `catalog_size_cap` bytes: "{location} is larger than 10 MiB", the
/// location shown as a message about a location shows it.
LocationError larger_than_cap_error(std::string_view location);

/// The bytes of the document at `location`, which an entry of a catalog
/// names, read as `read_location_capped` reads them for `LocalFile::Regular`
/// but without a size cap.
std::expected<std::string, LocationError> open_reference_location(std::string_view location, const HttpClient& client);

}  // namespace velmora::discover
