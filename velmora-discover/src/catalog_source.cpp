#include "velmora/discover/catalog_source.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "velmora/discover/shown_url.hpp"
#include "velmora/platform/unicode.hpp"

namespace velmora::discover {
namespace {

LocationError message_error(std::string message) {
  return LocationError{.kind = LocationError::Kind::Message, .message = std::move(message)};
}

std::expected<ResolvedSource, LocationError> as_location(std::string_view text) {
  auto location = location_from_input(text);
  if (!location) {
    return std::unexpected(std::move(location.error()));
  }
  return ResolvedSource{ResolvedSource::Location{std::move(*location)}};
}

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_direct_location(std::string_view text) { return text.starts_with("file://") || text.starts_with("http://"); }

// True when the first segment of `text` reads as a domain or a host with a port.
bool looks_like_host(std::string_view text) {
  // Only the part before the first "/" counts: "example.org/x" gives "example.org", which holds a
  // dot, so true; "./x" starts with a dot and "catalogs/x" has neither a dot nor a colon, so both
  // give false.
  const std::string_view segment = text.substr(0, text.find('/'));
  if (segment.empty() || !is_ascii_alphanumeric(segment.front())) {
    return false;
  }
  return segment.find_first_of(".:") != std::string_view::npos || segment == "localhost";
}

}  // namespace

bool goes_to_discovery(std::string_view text) {
  return !is_direct_location(text) && (text.find("://") != std::string_view::npos || looks_like_host(text));
}

std::string discovery_address(std::string_view text) {
  return text.find("://") != std::string_view::npos ? std::string{text} : "https://" + std::string{text};
}

std::expected<ResolvedSource, LocationError> resolve_catalog_source(std::string_view input, DiscoveryFetcher& fetcher) {
  const std::string_view text = platform::trim_white_space(input);
  if (is_direct_location(text)) {
    return as_location(text);
  }
  std::error_code error;
  const auto status = std::filesystem::status(std::filesystem::path{std::string{text}}, error);
  // This check comes before the host test, so an existing file named like "catalog.json" is read
  // locally instead of being looked up as the host catalog.json.
  if (!error && std::filesystem::exists(status)) {
    return as_location(text);
  }
  if (!goes_to_discovery(text)) {
    return as_location(text);
  }
  auto found = discover_catalog(fetcher, text);
  if (!found) {
    std::string message = fmt_discover_error(found.error());
    // Only a text without a scheme could also have meant a local path, so only then does the
    // message add that no such file exists.
    if (text.find("://") == std::string_view::npos) {
      message += fmt::format("\n  (there is no local file \"{}\" either)", shown_source(text));
    }
    return std::unexpected(message_error(std::move(message)));
  }
  return ResolvedSource{ResolvedSource::Discovered{std::move(found->url), std::move(found->body), found->method}};
}

}  // namespace velmora::discover
