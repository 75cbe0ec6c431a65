#pragma once

// The fetch operation of catalog discovery: one GET request, reduced to what
// discovery looks at (status, final URL, content type, Link values, body).
// Discovery takes a fetcher by reference; the program's fetcher sends its
// requests through the program's HTTP client, tests hand in fakes.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "velmora/discover/http_client.hpp"
#include "velmora/platform/url.hpp"

namespace velmora::discover {

/// One response as discovery sees it.
struct FetchedResponse {
  /// The final status code.
  std::uint16_t status = 0;
  /// True when the request used the status: the client found it among the
  /// statuses discovery asks for (`success_statuses`). Discovery reads only
  /// such a response.
  bool status_used = false;
  /// The final URL, after redirects.
  platform::Url url;
  /// The first usable value of the Content-Type fields, if any.
  std::optional<std::string> content_type{};
  /// The usable values of the Link fields, one per field, in order.
  std::vector<std::string> link_values{};
  /// The whole body of a status that the request used, at most 10 MiB;
  /// empty for any other status, whose body is not kept.
  std::string body{};
};

/// Fetches URLs for discovery.
class DiscoveryFetcher {
 public:
  virtual ~DiscoveryFetcher() = default;
  /// The response to a GET request for `url`, whatever its status; fails
  /// with a text when no whole response could be had.
  virtual std::expected<FetchedResponse, std::string> fetch(const platform::Url& url) = 0;
};

/// The program's fetcher, over its HTTP client.
class HttpDiscoveryFetcher final : public DiscoveryFetcher {
 public:
  explicit HttpDiscoveryFetcher(HttpClient client) : client_{std::move(client)} {}

  /// Sends the request through the client (its redirect rule and waits)
  /// and reads at most 10 MiB of the body of a status that discovery uses
  /// (`success_statuses`). Fails with the client error's
  /// text and its causes joined by ": " (without the URL), with "reading
  /// the response failed: {}" when the body cannot be received, and with
  /// "the response is larger than 10 MiB" when such a body is longer.
  std::expected<FetchedResponse, std::string> fetch(const platform::Url& url) override;

 private:
  HttpClient client_;
};

/// True when the response's content type, before any ";" and trimmed of
/// white space, is "text/html" or "application/xhtml+xml" in any ASCII
/// letter case.
bool is_html_content_type(const FetchedResponse& response);

}  // namespace velmora::discover
