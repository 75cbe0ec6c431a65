/*
 * Fetches one discovery URL through the HTTP client, capping the body at `catalog_size_cap`, and
 * turns the result into a `FetchedResponse`. Client failures become text, and failures while
 * reading the body get a prefix. A body that overran the cap is rejected. `is_html_content_type`
 * then judges only the Content-Type kept in that response.
 */
#include "velmora/discover/discovery_fetcher.hpp"

#include <fmt/format.h>

#include "velmora/discover/link_header.hpp"
#include "velmora/discover/location.hpp"
#include "velmora/platform/unicode.hpp"

namespace velmora::discover {
namespace {

// Only values made of tabs and printable ASCII count, so an unusable Content-Type is passed over
// and a later usable one is returned instead. The result is nullopt when there is none.
std::optional<std::string> first_usable_content_type(const std::vector<platform::HttpHeader>& headers) {
  for (const auto& header : headers) {
    if (platform::equal_ignoring_ascii_case(header.name, "Content-Type") && is_usable_header_value(header.value)) {
      return header.value;
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<FetchedResponse, std::string> HttpDiscoveryFetcher::fetch(const platform::Url& url) {
  auto response = client_.get(url, success_statuses, catalog_size_cap);
  if (!response) {
    const auto& error = response.error();
    if (error.kind == ClientErrorKind::Body) {
      return std::unexpected(fmt::format("reading the response failed: {}", error.text_with_causes()));
    }
    return std::unexpected(error.text_with_causes());
  }
  // The body of a status that discovery does not use is neither read nor
  // kept (`body_over_cap` stays false): only the status counts.
  if (response->body_over_cap) {
    // Integer division: a cap of 3 MiB shows as "3", and a cap of 3 MiB plus a few bytes shows as
    // "3" too.
    return std::unexpected(fmt::format("the response is larger than {} MiB", catalog_size_cap / (1024 * 1024)));
  }
  return FetchedResponse{.status = response->status,
                         .status_used = response->status_used,
                         .url = std::move(response->url),
                         .content_type = first_usable_content_type(response->headers),
                         .link_values = collect_link_values(response->headers),
                         .body = std::move(response->body)};
}

bool is_html_content_type(const FetchedResponse& response) {
  if (!response.content_type) {
    return false;
  }
  std::string_view type = *response.content_type;
  // Parameters after ';' are cut and white space is trimmed, so "Text/HTML ; charset=utf-8"
  // becomes "Text/HTML", which the case-insensitive compare accepts.
  type = platform::trim_white_space(type.substr(0, type.find(';')));
  return platform::equal_ignoring_ascii_case(type, "text/html") ||
         platform::equal_ignoring_ascii_case(type, "application/xhtml+xml");
}

}  // namespace velmora::discover
