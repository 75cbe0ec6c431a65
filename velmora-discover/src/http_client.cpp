/*
 * Wraps `platform::http_get` as a client with a fixed user agent, a wait limit, a proxy taken from
 * the environment and a redirect policy that follows only https targets. `get` builds the request,
 * adds the body cap and maps platform failures to `ClientError` kinds. `status_error` reports a
 * response whose status fell outside the used range. A `ClientError` renders either with its shown
 * URL (`text`) or with its chain of causes (`text_with_causes`).
 */
#include "velmora/discover/http_client.hpp"

#include <fmt/format.h>

#include "velmora/discover/shown_url.hpp"

namespace velmora::discover {
namespace {

// The most URLs of one chain: the first one and the redirects followed.
constexpr std::size_t chain_bound = 10;

// Status errors split by range: 404 reads as a client error, and any status outside 400–499 reads
// as a server error. The return after the switch covers values outside the enum.
std::string_view kind_text(const ClientError& error) {
  switch (error.kind) {
    case ClientErrorKind::Builder:
      return "builder error";
    case ClientErrorKind::Request:
      return "error sending request";
    case ClientErrorKind::Redirect:
      return "error following redirect";
    case ClientErrorKind::Status:
      return error.status >= 400 && error.status <= 499 ? "HTTP status client error" : "HTTP status server error";
    case ClientErrorKind::Body:
      return "request or response body error";
  }
  return "error sending request";
}

std::string text_without_url(const ClientError& error) {
  std::string text{kind_text(error)};
  if (error.kind == ClientErrorKind::Status) {
    text += fmt::format(" ({})", platform::status_text(error.status));
  }
  return text;
}

}  // namespace

// The URL is shown through `bounded_shown_url`, and the causes are left out here.
std::string ClientError::text() const {
  std::string out = text_without_url(*this);
  if (!url.empty()) {
    out += fmt::format(" for url ({})", bounded_shown_url(url));
  }
  return out;
}

// Causes are joined with ": " and the URL is never shown. For example, a Body error with causes
// {"a", "b"} gives "request or response body error: a: b".
std::string ClientError::text_with_causes() const {
  std::string out = text_without_url(*this);
  for (const auto& cause : causes) {
    out += ": ";
    out += cause;
  }
  return out;
}

// Returns nullopt when the status was in the used range; otherwise the final URL, status and
// `received` are kept.
std::optional<ClientError> status_error(const platform::HttpResponse& response) {
  if (response.status_used) {
    return std::nullopt;
  }
  return ClientError{.kind = ClientErrorKind::Status,
                     .url = response.url.href(),
                     .status = response.status,
                     .received = response.received};
}

// The scheme is checked first, so a non-https target is refused even when the chain is full. With
// a bound of 10, a chain of 9 URLs may still add one more, and a chain of 10 may not.
std::expected<void, std::string> https_only_redirect_policy(const platform::RedirectAttempt& attempt) {
  if (attempt.next.scheme() != "https") {
    return std::unexpected("refusing to follow a redirect to a non-https URL");
  }
  if (attempt.chain.size() < chain_bound) {
    return {};
  }
  return std::unexpected("too many redirects");
}

// A refused redirect carries only the policy's own message as its cause. Any other failure that is
// not listed is a Body error when it happened in the body and a Request error otherwise.
ClientError error_of(const platform::HttpError& error) {
  using platform::HttpErrorKind;
  switch (error.kind) {
    case HttpErrorKind::InvalidUrl:
      return {.kind = ClientErrorKind::Builder, .url = error.url, .causes = {error.text()}, .received = error.received};
    case HttpErrorKind::RedirectRefused:
      return {
          .kind = ClientErrorKind::Redirect, .url = error.url, .causes = {error.detail}, .received = error.received};
    case HttpErrorKind::TooManyRedirects:
      return {.kind = ClientErrorKind::Redirect, .url = error.url, .causes = {error.text()}, .received = error.received};
    default:
      return {.kind = error.in_body ? ClientErrorKind::Body : ClientErrorKind::Request,
              .url = error.url,
              .causes = {error.text()},
              .received = error.received};
  }
}

platform::HttpRequest HttpClient::request_for(const platform::Url& url, platform::HttpStatusRange used) const {
  return platform::HttpRequest{.url = url,
                               .user_agent = std::string{http_user_agent},
                               .wait_limit = wait_limit_,
                               .follow_redirect = &https_only_redirect_policy,
                               .proxy = platform::ProxyUse::FromEnvironment,
                               .used_statuses = used};
}

std::expected<platform::HttpResponse, ClientError> HttpClient::get(const platform::Url& url,
                                                                   platform::HttpStatusRange used,
                                                                   std::size_t body_cap) const {
  auto request = request_for(url, used);
  // The body cap is not part of `request_for`, so it is set on each request here.
  request.body_cap = body_cap;
  auto response = platform::http_get(request);
  if (!response) {
    return std::unexpected(error_of(response.error()));
  }
  return std::move(*response);
}

HttpClient build_http_client(std::chrono::milliseconds wait_limit) { return HttpClient{wait_limit}; }

}  // namespace velmora::discover
