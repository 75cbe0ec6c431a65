/*
 * Finds a catalog from an https address by fetching candidate URLs in turn and keeping the first
 * response that reads as a catalog. The address itself is tried first. When it answers with a used
 * status but is no catalog, the targets of its Link fields and of its head's link elements with
 * relation "velmora" follow, then "/.well-known/velmora.json" under each base. Discovery holds all
 * state of one run; candidates point into that state. VisitedUrls keeps any URL from being fetched
 * twice, and each failed try becomes an attempt listed in the NotFound error.
 */
#include "velmora/discover/discovery.hpp"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "velmora/discover/catalog_source.hpp"
#include "velmora/discover/html_links.hpp"
#include "velmora/discover/link_header.hpp"
#include "velmora/discover/link_targets.hpp"
#include "velmora/discover/shown_url.hpp"
#include "velmora/model/catalog_reader.hpp"
#include "velmora/platform/keyed_hash.hpp"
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

// Every attempt holds its address as the list shows it, and no more.
DiscoveryAttempt attempt_at(const platform::Url& url, std::string reason, DiscoveryMethod method) {
  // The address is cut by bounded_shown_url, so a long base repeated in many attempts stays short
  // in the error text.
  return {bounded_shown_url(url.href()), std::move(reason), method};
}

// The URLs requested in one discovery, known by their keys. A key is held
// as its hash beside the candidate that gave it, not as its text: many
// links under one long base would otherwise hold that base once each. A
// hash that matches is checked against the key of that candidate rebuilt,
// so no URL is ever taken for another.
class VisitedUrls {
 public:
  // Adds the key of `url`, the URL of `candidate`; false when it was there.
  bool insert(const platform::Url& url, const DiscoveryCandidate& candidate) {
    const std::string key = visit_key(url);
    const std::uint64_t hash = platform::keyed_hash(key);
    const auto [first, last] = seen_.equal_range(hash);
    // Only entries of equal hash are compared, each by resolving its stored candidate again; this
    // needs the stored candidates' bases and targets to still be alive, which Discovery ensures.
    if (std::any_of(first, last, [&](const auto& seen) {
          const auto earlier = candidate_url(seen.second);
          return earlier && visit_key(*earlier) == key;
        })) {
      return false;
    }
    seen_.emplace(hash, candidate);
    return true;
  }

 private:
  std::unordered_multimap<std::uint64_t, DiscoveryCandidate> seen_;
};

// The working state of one discovery. Candidates refer to the address, to
// the bases and to the links kept here, so it stays where it was made.
class Discovery {
 public:
  Discovery(DiscoveryFetcher& fetcher, platform::Url address)
      : fetcher_{fetcher}, address_{std::move(address)}, bases_{address_} {}
  Discovery(const Discovery&) = delete;
  Discovery& operator=(const Discovery&) = delete;

  std::expected<Discovered, DiscoverError> run(std::string_view input) {
    std::optional<FetchedResponse> direct;
    // The direct try passes `direct` so that a response which is not a catalog is kept for its
    // links and final URL.
    if (auto found =
            try_candidate({.base = &address_, .target = std::nullopt, .method = DiscoveryMethod::Direct}, &direct)) {
      return std::move(*found);
    }
    if (direct) {
      if (!direct->url.same_origin(address_)) {
        bases_.insert(bases_.begin(), direct->url);
      }
      // Links are read only from a response whose status was used (2xx), whose body is kept.
      if (direct->status_used) {
        add_link_candidates(std::move(*direct));
      }
      // Frees the body of the direct response, which is no longer needed.
      direct.reset();
    }
    // Runs before the well-known candidates are added, so only link targets are filtered: those
    // that do not parse are dropped silently, and those that are not https are recorded as
    // attempts.
    keep_https_candidates(candidates_, attempts_);
    for (const auto& base : bases_) {
      candidates_.push_back({.base = &base, .target = well_known_path, .method = DiscoveryMethod::WellKnown});
    }
    // The order is Link header targets, then HTML targets, then well-known URLs. A candidate after
    // the direct one never adds new candidates.
    for (const auto& candidate : candidates_) {
      if (auto found = try_candidate(candidate)) {
        return std::move(*found);
      }
    }
    return std::unexpected(DiscoverError{
        .kind = DiscoverError::Kind::NotFound, .input = std::string{input}, .attempts = std::move(attempts_)});
  }

 private:
  // The candidates that the address's own response announces. Only their
  // targets and bases are kept; the response goes.
  void add_link_candidates(FetchedResponse response) {
    // The response URL is stored in a member before candidates point to it, because the response
    // itself is dropped after this call.
    response_url_ = std::move(response.url);
    header_targets_ = link_header_candidates(response.link_values, catalog_relation);
    if (is_html_content_type(response)) {
      HtmlLinks links = extract_html_links(response.body, catalog_relation);
      if (links.base_href) {
        // The base href is resolved against the response URL; a base that does not parse is
        // ignored, and HTML targets then resolve against the response URL.
        if (auto parsed = platform::Url::parse(*links.base_href, &*response_url_)) {
          declared_base_ = std::move(*parsed);
        }
      }
      html_targets_ = std::move(links.hrefs);
    }
    // Link header targets always resolve against the response URL, never against the page's
    // declared base.
    append_candidates(candidates_, *response_url_, header_targets_, DiscoveryMethod::LinkHeader);
    append_candidates(candidates_, declared_base_ ? *declared_base_ : *response_url_, html_targets_,
                      DiscoveryMethod::HtmlLink);
  }

  // Fetches a candidate not fetched before and judges its response; records
  // the failed try. Its URL lives no longer than this call.
  std::optional<Discovered> try_candidate(const DiscoveryCandidate& candidate,
                                          std::optional<FetchedResponse>* kept = nullptr) {
    const auto url = candidate_url(candidate);
    // A target that does not resolve is skipped without an attempt.
    if (!url) {
      return std::nullopt;
    }
    // A URL already tried is skipped without a second attempt entry.
    if (!visited_.insert(*url, candidate)) {
      return std::nullopt;
    }
    auto response = fetcher_.fetch(*url);
    if (!response) {
      // A fetch failure is recorded under the requested URL, a failed judgement below under the
      // response's final URL.
      attempts_.push_back(attempt_at(*url, std::move(response.error()), candidate.method));
      return std::nullopt;
    }
    auto catalog = classify_discovery_response(*response);
    if (catalog) {
      return make_discovered(std::move(*response), candidate.method, std::move(*catalog));
    }
    attempts_.push_back(attempt_at(response->url, std::move(catalog.error()), candidate.method));
    // Only a response that was fetched but is no catalog is handed back; a catalog is returned
    // instead and a fetch failure leaves `kept` empty.
    if (kept != nullptr) {
      *kept = std::move(*response);
    }
    return std::nullopt;
  }

  DiscoveryFetcher& fetcher_;
  const platform::Url address_;
  std::optional<platform::Url> response_url_;
  std::optional<platform::Url> declared_base_;
  std::vector<std::string> header_targets_;
  std::vector<std::string> html_targets_;
  std::vector<platform::Url> bases_;
  std::vector<DiscoveryCandidate> candidates_;
  VisitedUrls visited_;
  std::vector<DiscoveryAttempt> attempts_;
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
  // Reached only for a value outside the enumerators, which is shown as "direct".
  return "direct";
}

std::string fmt_discover_error(const DiscoverError& error) {
  switch (error.kind) {
    case DiscoverError::Kind::Invalid:
      return fmt::format("cannot discover a catalog from \"{}\": {}", shown_source(error.input), error.reason);
    case DiscoverError::Kind::Client:
      return fmt::format("cannot create the HTTP client: {}", error.reason);
    case DiscoverError::Kind::NotFound:
      break;
  }
  std::string text = fmt::format("no Velmora found for \"{}\"", shown_source(error.input));
  for (const auto& attempt : error.attempts) {
    text += fmt::format("\n  {} ({}): {}", attempt.url, to_string(attempt.method), attempt.reason);
  }
  return text;
}

std::expected<model::Velmora, std::string> classify_discovery_response(const FetchedResponse& response) {
  if (!response.status_used) {
    // E.g. a 404 gives "HTTP 404"; the body of an unused status is empty and is not parsed.
    return std::unexpected(fmt::format("HTTP {}", response.status));
  }
  auto catalog = model::parse_catalog_bytes(response.body);
  if (catalog) {
    // A body that parses but has a blank specVersion is refused, so a JSON document that only
    // happens to parse is not taken for a catalog.
    if (platform::trim_white_space(catalog->spec_version.view()).empty()) {
      return std::unexpected("not an Velmora document: no specVersion");
    }
    return std::move(*catalog);
  }
  // The HTML check comes after parsing, so an HTML-typed response whose body is a catalog is still
  // accepted; only a failed parse of an HTML page gets this shorter reason.
  if (is_html_content_type(response)) {
    return std::unexpected("an HTML page, not an Velmora");
  }
  return std::unexpected(fmt::format("not an Velmora document: {}", catalog.error().text()));
}

Discovered make_discovered(FetchedResponse response, DiscoveryMethod method, model::Velmora catalog) {
  // The URL kept is the final one after redirects, not the candidate's URL.
  return Discovered{
      .catalog = std::move(catalog), .url = response.url.href(), .body = std::move(response.body), .method = method};
}

std::expected<platform::Url, platform::UrlError> candidate_url(const DiscoveryCandidate& candidate) {
  if (!candidate.target) {
    // A candidate without a target is the base itself, as for the direct try.
    return *candidate.base;
  }
  return resolve_link_target(*candidate.target, *candidate.base);
}

void keep_https_candidates(std::vector<DiscoveryCandidate>& candidates, std::vector<DiscoveryAttempt>& attempts) {
  std::erase_if(candidates, [&](const DiscoveryCandidate& candidate) {
    const auto url = candidate_url(candidate);
    if (!url) {
      return true;
    }
    if (url->scheme() == "https") {
      return false;
    }
    attempts.push_back(attempt_at(*url, "not an https URL", candidate.method));
    return true;
  });
}

// Candidates keep `&base` and refer to the targets, so both must outlive `candidates` and stay
// where they are.
void append_candidates(std::vector<DiscoveryCandidate>& candidates, const platform::Url& base,
                       std::span<const std::string> targets, DiscoveryMethod method) {
  for (const std::string& target : targets) {
    candidates.push_back({.base = &base, .target = target, .method = method});
  }
}

std::expected<Discovered, DiscoverError> discover_catalog(DiscoveryFetcher& fetcher, std::string_view input) {
  const std::string_view trimmed = platform::trim_white_space(input);
  if (trimmed.empty()) {
    // A blank input is refused before any request; e.g. "  " gives "the input is empty".
    return std::unexpected(invalid(input, "the input is empty"));
  }
  auto url = platform::Url::parse(discovery_address(trimmed));
  if (!url) {
    return std::unexpected(invalid(input, std::string{platform::to_string(url.error())}));
  }
  if (url->scheme() != "https") {
    return std::unexpected(invalid(input, fmt::format("only https URLs are supported, not {}", url->scheme())));
  }
  if (url->host().empty()) {
    return std::unexpected(invalid(input, "the URL has no host"));
  }
  // The Discovery stays a local of this call, which keeps alive the state that its candidates
  // point into.
  Discovery discovery{fetcher, std::move(*url)};
  return discovery.run(trimmed);
}

}  // namespace velmora::discover
