#pragma once

// The program's HTTP client: the one configuration of platform/http through
// which the registry commands read catalogs and artifacts from the web.
//
// Every request carries the user agent "velmora/0.4.0", uses the proxies of
// the environment, waits at most 30 seconds for each step (connecting, the
// response head, more bytes of the body) and follows redirects only to https
// URLs and only while the chain holds fewer than 10 URLs. The caller decides
// which statuses it uses and how much of a body it reads; a response whose
// status it does not use fails with the status error.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/platform/http.hpp"
#include "velmora/platform/url.hpp"

namespace velmora::discover {

/// The user agent of every request.
inline constexpr std::string_view http_user_agent = "velmora/0.4.0";

/// How long the client waits for each step of a request.
inline constexpr std::chrono::milliseconds http_wait_limit = std::chrono::seconds{30};

/// The statuses whose body a document read uses: 2xx, and a 3xx that the
/// client did not follow (no usable Location).
inline constexpr platform::HttpStatusRange document_statuses{200, 399};

/// The statuses whose body discovery uses: 2xx.
inline constexpr platform::HttpStatusRange success_statuses = platform::http_success_statuses;

/// The kinds of failure of the client, each with a fixed text.
enum class ClientErrorKind {
  Builder,   ///< "builder error": the request cannot be made (a URL that is not http or https)
  Request,   ///< "error sending request": connecting, TLS, sending, waiting for the response head,
             ///< a response head that cannot be read
  Redirect,  ///< "error following redirect": the redirect policy refused a redirect
  Status,    ///< "HTTP status client error" (400-499) or "HTTP status server error" (any other
             ///< status the request does not use: 500-599, and one outside 100-599)
  Body,      ///< "request or response body error": receiving the body failed
};

/// A failed request of the client.
struct ClientError {
  ClientErrorKind kind = ClientErrorKind::Builder;
  /// The URL concerned, as requested; empty when there is none.
  std::string url{};
  /// The status of a `Status` error.
  std::uint16_t status = 0;
  /// What caused the failure, the outermost cause first.
  std::vector<std::string> causes{};
  /// The bytes received before the failure (`platform::HttpError::received`).
  std::size_t received = 0;

  /// The kind's text; for a status error followed by " (", the status
  /// text and ")"; then " for url (", the URL as `bounded_shown_url` shows
  /// it (its password masked, a long one cut: a walk gives the text once
  /// for each reference of a catalog), and ")" when there is a URL. E.g.
  /// "HTTP status client error (404 Not Found) for url (https://example.org/x)".
  std::string text() const;
  /// The same text without the URL, followed by ": " and each cause in
  /// turn, e.g. "error following redirect: too many redirects".
  std::string text_with_causes() const;
};

/// The `Status` error of a response whose status its request does not use,
/// for the response's URL; nothing for a response it uses.
std::optional<ClientError> status_error(const platform::HttpResponse& response);

/// The redirect rule of the client: refuses a target whose scheme is not
/// "https" with "refusing to follow a redirect to a non-https URL" (checked
/// first), follows while the chain holds fewer than 10 URLs, and refuses
/// with "too many redirects" after that. So a request follows at most 9
/// redirects.
std::expected<void, std::string> https_only_redirect_policy(const platform::RedirectAttempt& attempt);

/// A configured client. Copies are cheap and behave alike.
class HttpClient {
 public:
  /// The request that this client sends for `url`, using the statuses
  /// `used`: its user agent, wait limit, redirect rule and proxies. Callers
  /// that need more of a request (a body cap, say) start from it.
  platform::HttpRequest request_for(const platform::Url& url, platform::HttpStatusRange used) const;

  /// Sends a GET request for `url` that uses the statuses `used` and reads
  /// at most `body_cap` bytes of a used body (the response says when there
  /// was more). A response with any status is a success, its body empty
  /// when the status is not used (`status_error` gives the failure); fails
  /// as `error_of` describes.
  std::expected<platform::HttpResponse, ClientError> get(const platform::Url& url, platform::HttpStatusRange used,
                                                         std::size_t body_cap) const;

  /// How long this client waits for each step of a request.
  std::chrono::milliseconds wait_limit() const { return wait_limit_; }

 private:
  friend HttpClient build_http_client(std::chrono::milliseconds wait_limit);
  explicit HttpClient(std::chrono::milliseconds wait_limit) : wait_limit_{wait_limit} {}

  std::chrono::milliseconds wait_limit_;
};

/// The program's client. The program always waits `http_wait_limit`; tests
/// pass a shorter wait to see a stalled transfer end quickly. Building
/// cannot fail: the HTTP library is set up at the first request.
HttpClient build_http_client(std::chrono::milliseconds wait_limit = http_wait_limit);

/// The client error of a failed platform request: a URL that is not http or
/// https is a `Builder` error, a refused redirect a `Redirect` error whose
/// cause is the policy's text, a failure while the body was being received
/// a `Body` error, and every other failure a `Request` error whose cause is
/// the platform's text.
ClientError error_of(const platform::HttpError& error);

}  // namespace velmora::discover
