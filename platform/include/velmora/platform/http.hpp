#pragma once

// Blocking HTTP/1.1 GET requests: one call, one response, errors as values.
//
// The caller decides every policy: the user agent, the time limits, whether
// and where redirects are followed, which addresses a host may connect to,
// whether proxies of the environment are used and how much of the body is
// read. Only the http and https schemes are spoken. Server certificates are
// checked against the system's trust store; SSL_CERT_FILE and SSL_CERT_DIR
// replace its file and folder when set.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/platform/url.hpp"

namespace velmora::platform {

/// The kinds of failure of a request or of a name lookup.
enum class HttpErrorKind {
  InvalidUrl,        ///< the URL cannot be requested (not http or https, malformed)
  NameResolution,    ///< the host name did not resolve
  HostNotPinned,     ///< a pinned request met a host without vetted addresses, or a name that cannot be pinned
  AddressNotVetted,  ///< a connection was about to open to an address outside the vetted list
  Connect,           ///< no connection could be made (refused, unreachable, proxy failure)
  Tls,               ///< the TLS handshake or the server certificate check failed
  Timeout,           ///< a time limit of the request ran out
  Transfer,          ///< sending the request or receiving the response failed (a TLS stream cut
                     ///< short, a response head too large to keep, and a response that cannot be
                     ///< read, as a malformed status line or a Content-Length that does not frame
                     ///< the body, included: its detail starts "malformed response: ")
  RedirectRefused,   ///< the caller's redirect predicate refused a redirect
  TooManyRedirects,  ///< the redirect chain passed the client's own ceiling
  Setup,             ///< the HTTP library could not be set up for the request
};

/// The fixed text of an error kind, e.g. "connection failed".
std::string_view to_string(HttpErrorKind kind);

/// A failed request: its kind, the detail that the lower layer or the
/// redirect predicate gave, and the URL of the request concerned (empty when
/// the failure concerns no request, as a name lookup).
struct HttpError {
  HttpErrorKind kind = HttpErrorKind::Setup;
  std::string detail;
  std::string url;
  /// True when the failure came after the final response head had arrived,
  /// while the body was being received.
  bool in_body = false;
  /// The bytes received before the failure: the response heads and the
  /// bodies of every hop, as the HTTP library gave them.
  std::size_t received = 0;

  /// The kind's text, followed by ": " and the detail when there is one.
  std::string text() const;
};

/// An IPv4 or IPv6 address.
struct IpAddress {
  enum class Family : std::uint8_t { V4, V6 };

  Family family = Family::V4;
  /// Network byte order; an IPv4 address uses the first four bytes, the rest stay zero.
  std::array<std::uint8_t, 16> bytes{};

  /// The address of the four bytes a.b.c.d.
  static IpAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  /// The IPv6 address of sixteen bytes in network order.
  static IpAddress v6(const std::array<std::uint8_t, 16>& bytes);
  /// Reads dotted decimal IPv4 or textual IPv6 (no brackets, no zone);
  /// nothing when the text is neither.
  static std::optional<IpAddress> parse(std::string_view text);

  /// Dotted decimal for IPv4; RFC 5952 for IPv6 (lower-case hex, the
  /// longest run of two or more zero groups compressed, IPv4-mapped
  /// addresses with a dotted tail).
  std::string to_string() const;

  friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

/// Resolves a host name for a TCP port with the system's resolver. Returns
/// the addresses in the resolver's order without repeats; fails with
/// `NameResolution` and the resolver's message when the lookup fails. An
/// empty list is a success.
std::expected<std::vector<IpAddress>, HttpError> resolve_host(std::string_view name, std::uint16_t port);

/// A name lookup as `resolve_host` does it; tests put a fake one in its place.
using HostResolver =
    std::function<std::expected<std::vector<IpAddress>, HttpError>(std::string_view name, std::uint16_t port)>;

/// One header field of a response, as received (the value without the
/// surrounding blanks).
struct HttpHeader {
  std::string name;
  std::string value;
};

/// What a redirect predicate is shown before a redirect is followed.
struct RedirectAttempt {
  /// The redirect's target, resolved against the URL that answered.
  const Url& next;
  /// The URLs requested so far, the first one first; the last one is the
  /// URL whose response is the redirect.
  std::span<const Url> chain;
};

/// Follows a redirect (an empty success) or refuses it with a text that
/// becomes the detail of a `RedirectRefused` error.
using RedirectPredicate = std::function<std::expected<void, std::string>(const RedirectAttempt&)>;

/// The most redirects one request follows, whatever its predicate says.
inline constexpr std::size_t http_redirect_ceiling = 20;

/// The addresses that one host name may connect to, whatever the port.
struct PinnedHost {
  std::string host;  ///< as the URL serialises it ("example.org", "127.0.0.1", "[::1]")
  std::vector<IpAddress> addresses;
};

enum class ProxyUse {
  /// http_proxy, https_proxy, all_proxy and no_proxy, either letter case. A
  /// proxy that is no usable URL fails the request with `Connect`, unless
  /// no_proxy sends the request direct.
  FromEnvironment,
  None,             ///< always connect directly
};

/// The most bytes read of a body that the request does not use: that of a
/// redirect it follows, and that of a final response whose status the
/// request does not use. Such a body is never kept nor handed on: the
/// transfer stops once it would pass this many bytes.
inline constexpr std::size_t http_unused_body_cap = 16 * 1024;

/// The statuses from `first` to `last`, both included.
struct HttpStatusRange {
  std::uint16_t first;
  std::uint16_t last;

  constexpr bool contains(std::uint16_t status) const { return status >= first && status <= last; }
};

/// The successful statuses, 200 to 299.
inline constexpr HttpStatusRange http_success_statuses{200, 299};

/// One GET request and the rules it runs under.
struct HttpRequest {
  Url url;
  /// Sent as User-Agent when not empty.
  std::string user_agent{};
  /// Bounds the whole call, redirects and body included.
  std::optional<std::chrono::milliseconds> time_limit{};
  /// Bounds each wait: for the connection and the response head, and for
  /// more bytes of the body.
  std::optional<std::chrono::milliseconds> wait_limit{};
  /// Without a predicate a redirect response is returned as it is.
  /// With one, a 301, 302, 303, 307 or 308 response with a Location that
  /// resolves to a URL is shown to the predicate and followed when it
  /// agrees; it is never followed by the HTTP library itself.
  RedirectPredicate follow_redirect{};
  /// When not empty, the request connects only to these hosts, only to
  /// their listed addresses, without a name lookup and without a proxy.
  /// A domain starting with "-" or "+", or "*", cannot be pinned and
  /// fails with `HostNotPinned`.
  std::vector<PinnedHost> pinned_hosts{};
  ProxyUse proxy = ProxyUse::FromEnvironment;
  /// The most body bytes read; the transfer stops when the body would pass
  /// it, and the body's buffer never grows past it. A body that the request
  /// does not use is read no further than `http_unused_body_cap`.
  std::size_t body_cap = std::numeric_limits<std::size_t>::max();
  /// The final statuses whose body the request uses: only such a body is
  /// kept or streamed. A 1xx response is never used, and neither is a
  /// redirect that is followed.
  HttpStatusRange used_statuses = http_success_statuses;
};

/// The final response of a request.
struct HttpResponse {
  std::uint16_t status = 0;
  /// The URL that gave this response: the requested one, or the last redirect target.
  Url url;
  /// The header fields of this response, in the order received; a field
  /// that appears several times appears here as often.
  std::vector<HttpHeader> headers{};
  /// True when the request uses this status (`HttpRequest::used_statuses`).
  /// Otherwise at most `http_unused_body_cap` bytes of the body were read
  /// and dropped: `body` is empty and `body_over_cap` false.
  bool status_used = false;
  /// The body, at most the request's cap.
  std::string body{};
  /// True when the server had more body than the cap: the transfer was
  /// stopped there and `body` holds the first cap bytes.
  bool body_over_cap = false;
  /// The bytes received: the response heads and the bodies of every hop,
  /// as the HTTP library gave them (what it gave past a cap included).
  std::size_t received = 0;
};

/// Sends a GET request and receives the response. A response with any
/// status is a success, its body kept only when the request uses the
/// status; the body of a status it does not use cannot fail it, however
/// that body ends (cut short, stalled). Fails when the URL is not http or
/// https, when the connection, the TLS handshake or the transfer fails,
/// when a time limit runs out, when a redirect is refused or the chain grows
/// past the client's ceiling, and when a pinned request would reach a host
/// or address outside its pins. A response whose head cannot frame its
/// message fails it too, before its body is read: a status code followed by
/// neither a space nor the end of the line (in any head), or a Content-Length
/// that is not one decimal number within range, or whose fields and list
/// members differ (in the head of a body that the request uses or of a
/// redirect that it follows; a Transfer-Encoding field, or a 1xx, 204 or 304
/// status, frames the message without it). No error's detail shows the
/// password of the URL or of the proxy: it appears there as "***".
std::expected<HttpResponse, HttpError> http_get(const HttpRequest& request);

/// Where the body of the final response goes when it is streamed rather than
/// collected: only a body that the request uses reaches it; the bodies of
/// redirects that are followed, of interim responses and of statuses that
/// the request does not use never do.
struct HttpBodySink {
  /// Takes each piece of the body in the order received, at most the
  /// request's cap in all. When it returns false the transfer stops and the
  /// request fails with a `Transfer` error; what it throws stops the
  /// transfer and is thrown again by `http_get`.
  std::function<bool(std::string_view bytes)> take{};
};

/// As `http_get` above, but the body of the final response goes to `sink` as
/// it arrives, so that a body of any size passes through a small buffer; the
/// returned response's `body` stays empty. A transfer that breaks after
/// part of the body has gone to the sink fails as above: the sink's owner
/// discards what it took.
std::expected<HttpResponse, HttpError> http_get(const HttpRequest& request, const HttpBodySink& sink);

/// The standard reason phrase of a status code, e.g. "Not Found" for 404;
/// nothing for a code without one.
std::optional<std::string_view> reason_phrase(std::uint16_t status);

/// The code and its reason phrase, e.g. "404 Not Found", or the code and
/// "<unknown status code>" when it has no standard phrase.
std::string status_text(std::uint16_t status);

}  // namespace velmora::platform
