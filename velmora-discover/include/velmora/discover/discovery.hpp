#pragma once

// Catalog discovery: finding the catalog document of a web address. The
// address itself is tried first, then the targets of its Link headers with
// the relation "velmora", then the `link` elements of its HTML head with that
// relation, then "/.well-known/velmora.json" on the origin it redirected to
// and on its own. The first response that parses as a catalog with a
// specVersion wins; every failed try is recorded for the error. Each URL is
// fetched at most once, only https URLs are fetched, and everything is
// fetched through the caller's fetcher.
//
// What a discovery holds and prints grows with the page, never with the
// page times its base: a candidate is a reference to a link and its base,
// resolved when it is needed and let go afterwards, the URLs already
// fetched are known by hashes, and each attempt keeps its address as the
// error shows it, cut when long.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/discover/discovery_fetcher.hpp"
#include "velmora/model/catalog.hpp"
#include "velmora/platform/url.hpp"

namespace velmora::discover {

/// How a candidate URL was found.
enum class DiscoveryMethod : std::uint8_t {
  Direct,      ///< "direct": the address itself
  LinkHeader,  ///< "link-header": a Link header of the address's response
  HtmlLink,    ///< "html-link": a `link` element in the address's HTML head
  WellKnown,   ///< "well-known": "/.well-known/velmora.json" on a base URL
};

/// The method's text, e.g. "link-header".
std::string_view to_string(DiscoveryMethod method);

/// A URL to try, held as a reference: `target` resolved against `*base`,
/// or `*base` itself when there is no target. `base` and the text of
/// `target` must outlive the candidate.
struct DiscoveryCandidate {
  const platform::Url* base = nullptr;
  std::optional<std::string_view> target{};
  DiscoveryMethod method = DiscoveryMethod::Direct;
};

/// The URL of a candidate, built anew at each call; fails as
/// `platform::Url::parse` does when the target does not resolve.
std::expected<platform::Url, platform::UrlError> candidate_url(const DiscoveryCandidate& candidate);

/// One failed try.
struct DiscoveryAttempt {
  /// The URL concerned, normalised (the final URL when a response came), as
  /// `bounded_shown_url` shows it: the password masked, cut when long.
  std::string url;
  std::string reason;
  DiscoveryMethod method = DiscoveryMethod::Direct;

  friend bool operator==(const DiscoveryAttempt&, const DiscoveryAttempt&) = default;
};

/// A found catalog.
struct Discovered {
  model::Velmora catalog;
  /// The final URL of the response, after redirects.
  std::string url;
  /// The body as received.
  std::string body;
  DiscoveryMethod method = DiscoveryMethod::Direct;
};

/// Why no catalog was found.
struct DiscoverError {
  enum class Kind {
    Invalid,   ///< the input is no https URL with a host; `input` as passed, `reason`
    Client,    ///< the HTTP client could not be created; `reason`
    NotFound,  ///< no candidate gave a catalog; `input` trimmed, every `attempts`
  };
  Kind kind = Kind::Invalid;
  std::string input{};
  std::string reason{};
  std::vector<DiscoveryAttempt> attempts{};
};

/// The error's text: "cannot discover a catalog from \"{input}\": {reason}",
/// "cannot create the HTTP client: {reason}", or "no Velmora found for
/// \"{input}\"" followed by one line "\n  {url} ({method}): {reason}" per
/// attempt. URLs show their passwords as "***"; an attempt's URL is shown
/// as it holds it (`bounded_shown_url`).
std::string fmt_discover_error(const DiscoverError& error);

/// Finds the catalog of `input`: an https URL, or a host and path without
/// scheme (taken as https). Fails with `Invalid` when the input is blank
/// ("the input is empty"), no URL (the parser's text), not https ("only
/// https URLs are supported, not {scheme}") or without host ("the URL has no
/// host"), and with `NotFound` when every candidate failed.
std::expected<Discovered, DiscoverError> discover_catalog(DiscoveryFetcher& fetcher, std::string_view input);

/// The catalog in a response, or why there is none: "HTTP {status}" for a
/// status that the request did not use (one outside 200-299), "not an
/// Velmora document: no specVersion" for a document with a blank or absent
/// specVersion, "an HTML page, not an Velmora" for an HTML response that is
/// no catalog, "not an Velmora document: {model error}" otherwise.
std::expected<model::Velmora, std::string> classify_discovery_response(const FetchedResponse& response);

/// The success of a response found by `method`.
Discovered make_discovered(FetchedResponse response, DiscoveryMethod method, model::Velmora catalog);

/// Removes the candidates whose target does not resolve, without a trace,
/// and those that are not https, recording the attempt "not an https URL"
/// for each, in order.
void keep_https_candidates(std::vector<DiscoveryCandidate>& candidates, std::vector<DiscoveryAttempt>& attempts);

/// Appends one candidate per target, in order, each resolved against `base`
/// and found by `method`. `base` and `targets` must outlive the candidates.
void append_candidates(std::vector<DiscoveryCandidate>& candidates, const platform::Url& base,
                       std::span<const std::string> targets, DiscoveryMethod method);

}  // namespace velmora::discover
