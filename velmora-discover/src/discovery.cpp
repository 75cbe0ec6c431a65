#include "velmora/discover/discovery.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "velmora/discover/html_links.hpp"
#include "velmora/discover/link_header.hpp"
#include "velmora/discover/link_targets.hpp"
#include "velmora/discover/shown_url.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/platform/unicode.hpp"

namespace velmora::discover {
namespace {

constexpr std::string_view catalog_relation = "velmora";
constexpr std::string_view well_known_path = "/.well-known/velmora.json";

DiscoverError invalid(std::string_view input, std::string reason) {
  return DiscoverError{.kind = DiscoverError::Kind::Invalid, .input = std::string{input}, .reason = std::move(reason)};
}

// The text by which the visited set knows a URL: without its fragment.
std::string visit_key(const platform::Url& url) { return url.with_fragment_removed().href(); }

// The working state of one discovery.
struct Discovery {
  DiscoveryFetcher& fetcher;
  std::set<std::string> visited;
  std::vector<platform::Url> bases;
  std::vector<DiscoveryCandidate> candidates;
  std::vector<DiscoveryAttempt> attempts;

  // The candidates that the address's own response announces.
  void add_link_candidates(const FetchedResponse& response) {
    const auto targets = link_header_candidates(response.link_values, catalog_relation);
    append_candidates(candidates, resolve_link_targets(targets, response.url), DiscoveryMethod::LinkHeader);
    if (!is_html_content_type(response)) {
      return;
    }
    const HtmlLinks links = extract_html_links(response.body, catalog_relation);
    std::optional<platform::Url> declared;
    if (links.base_href) {
      if (auto parsed = platform::Url::parse(*links.base_href, &response.url)) {
        declared = std::move(*parsed);
      }
    }
    append_candidates(candidates, resolve_link_targets(links.hrefs, declared ? *declared : response.url),
                      DiscoveryMethod::HtmlLink);
  }

  // Fetches a candidate and judges its response; records the failed try.
  std::optional<Discovered> try_candidate(const DiscoveryCandidate& candidate,
                                          std::optional<FetchedResponse>* kept = nullptr) {
    visited.insert(visit_key(candidate.url));
    auto response = fetcher.fetch(candidate.url);
    if (!response) {
      attempts.push_back({candidate.url.href(), std::move(response.error()), candidate.method});
      return std::nullopt;
    }
    auto catalog = classify_discovery_response(*response);
    if (catalog) {
      return make_discovered(std::move(*response), candidate.method, std::move(*catalog));
    }
    attempts.push_back({response->url.href(), std::move(catalog.error()), candidate.method});
    if (kept != nullptr) {
      *kept = std::move(*response);
    }
    return std::nullopt;
  }
};

}  // namespace

std::string_view to_string(DiscoveryMethod method) {
  switch (method) {
    case DiscoveryMethod::Direct:
      return "direct";
    case DiscoveryMethod::LinkHeader:
      return "link-header";
    case DiscoveryMethod::HtmlLink:
      return "html-link";
    case DiscoveryMethod::WellKnown:
      return "well-known";
  }
  return "direct";
}

std::string fmt_discover_error(const DiscoverError& error) {
  switch (error.kind) {
    case DiscoverError::Kind::Invalid:
      return fmt::format("cannot discover a catalog from \"{}\": {}", shown_url(error.input), error.reason);
    case DiscoverError::Kind::Client:
      return fmt::format("cannot create the HTTP client: {}", error.reason);
    case DiscoverError::Kind::NotFound:
      break;
  }
  std::string text = fmt::format("no Velmora found for \"{}\"", shown_url(error.input));
  for (const auto& attempt : error.attempts) {
    text += fmt::format("\n  {} ({}): {}", shown_url(attempt.url), to_string(attempt.method), attempt.reason);
  }
  return text;
}

std::expected<model::Velmora, std::string> classify_discovery_response(const FetchedResponse& response) {
  if (!success_statuses.contains(response.status)) {
    return std::unexpected(fmt::format("HTTP {}", response.status));
  }
  auto catalog = model::parse_catalog_bytes(response.body);
  if (catalog) {
    if (platform::trim_white_space(catalog->spec_version.view()).empty()) {
      return std::unexpected("not an Velmora document: no specVersion");
    }
    return std::move(*catalog);
  }
  if (is_html_content_type(response)) {
    return std::unexpected("an HTML page, not an Velmora");
  }
  return std::unexpected(fmt::format("not an Velmora document: {}", catalog.error().text()));
}

Discovered make_discovered(FetchedResponse response, DiscoveryMethod method, model::Velmora catalog) {
  return Discovered{
      .catalog = std::move(catalog), .url = response.url.href(), .body = std::move(response.body), .method = method};
}

void keep_https_candidates(std::vector<DiscoveryCandidate>& candidates, std::vector<DiscoveryAttempt>& attempts) {
  std::erase_if(candidates, [&](const DiscoveryCandidate& candidate) {
    if (candidate.url.scheme() == "https") {
      return false;
    }
    attempts.push_back({candidate.url.href(), "not an https URL", candidate.method});
    return true;
  });
}

void append_candidates(std::vector<DiscoveryCandidate>& candidates, std::vector<platform::Url> urls,
                       DiscoveryMethod method) {
  for (auto& url : urls) {
    candidates.push_back({std::move(url), method});
  }
}

std::expected<Discovered, DiscoverError> discover_catalog(DiscoveryFetcher& fetcher, std::string_view input) {
  const std::string_view trimmed = platform::trim_white_space(input);
  if (trimmed.empty()) {
    return std::unexpected(invalid(input, "the input is empty"));
  }
  const std::string address =
      trimmed.find("://") != std::string_view::npos ? std::string{trimmed} : "https://" + std::string{trimmed};
  auto url = platform::Url::parse(address);
  if (!url) {
    return std::unexpected(invalid(input, std::string{platform::to_string(url.error())}));
  }
  if (url->scheme() != "https") {
    return std::unexpected(invalid(input, fmt::format("only https URLs are supported, not {}", url->scheme())));
  }
  if (url->host().empty()) {
    return std::unexpected(invalid(input, "the URL has no host"));
  }

  Discovery discovery{.fetcher = fetcher, .visited = {}, .bases = {*url}, .candidates = {}, .attempts = {}};
  std::optional<FetchedResponse> direct;
  if (auto found = discovery.try_candidate({*url, DiscoveryMethod::Direct}, &direct)) {
    return std::move(*found);
  }
  if (direct) {
    if (!direct->url.same_origin(*url)) {
      discovery.bases.insert(discovery.bases.begin(), direct->url);
    }
    if (success_statuses.contains(direct->status)) {
      discovery.add_link_candidates(*direct);
    }
  }
  keep_https_candidates(discovery.candidates, discovery.attempts);
  for (const auto& base : discovery.bases) {
    if (auto joined = base.join(well_known_path)) {
      discovery.candidates.push_back({std::move(*joined), DiscoveryMethod::WellKnown});
    }
  }

  for (const auto& candidate : discovery.candidates) {
    if (discovery.visited.contains(visit_key(candidate.url))) {
      continue;
    }
    if (auto found = discovery.try_candidate(candidate)) {
      return std::move(*found);
    }
  }
  return std::unexpected(DiscoverError{
      .kind = DiscoverError::Kind::NotFound, .input = std::string{trimmed}, .attempts = std::move(discovery.attempts)});
}

}  // namespace velmora::discover
