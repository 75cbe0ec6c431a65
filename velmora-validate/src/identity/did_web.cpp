/*
 * Recognizes root did:web DIDs, builds the URL of their DID document, and matches the domain in a
 * publisher identifier to a did:web signer. All three rest on one domain test: lowercase labels
 * with inner hyphens, at most 253 bytes, and not an IP address host.
 */
#include "velmora/validate/did_web.hpp"

#include "velmora/platform/url.hpp"

namespace velmora::validate {
namespace {

constexpr std::string_view kDidWebPrefix = "did:web:";
constexpr std::string_view kPublisherPrefix = "urn:qor:";
constexpr std::size_t kMaxDomain = 253;
constexpr std::size_t kMaxLabel = 63;

bool is_lower_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// One label: [a-z0-9]([a-z0-9-]*[a-z0-9])? of at most 63 bytes.
bool is_domain_label(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabel) return false;
  if (!is_lower_alnum(label.front()) || !is_lower_alnum(label.back())) return false;
  for (char c : label) {
    if (!is_lower_alnum(c) && c != '-') return false;
  }
  return true;
}

}  // namespace

bool matches_domain_pattern(std::string_view text) {
  if (text.size() > kMaxDomain) return false;
  std::string_view rest = text;
  for (;;) {
    const std::size_t dot = rest.find('.');
    // Splitting on every dot means a leading, trailing or doubled dot gives an empty label, which
    // fails; e.g. "a..b" stops at its empty second label.
    if (!is_domain_label(rest.substr(0, dot))) return false;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // The host of the DID document's URL: one that the URL reader takes for
  // an address, or refuses as one, names no domain.
  return !platform::is_ip_address_host(text);
}

bool is_root_did_web(std::string_view text) {
  // A port, path or uppercase letter fails, since ':', '/' and 'A' to 'Z' are not label bytes:
  // "did:web:example.com" passes, "did:web:example.com:8443" does not.
  return text.starts_with(kDidWebPrefix) && matches_domain_pattern(text.substr(kDidWebPrefix.size()));
}

std::optional<std::string> did_web_document_url(std::string_view did) {
  if (!is_root_did_web(did)) return std::nullopt;
  return "https://" + std::string(did.substr(kDidWebPrefix.size())) + "/.well-known/did.json";
}

bool is_publisher_signer(std::string_view identifier, std::string_view signer) {
  if (!identifier.starts_with(kPublisherPrefix)) return false;
  std::string_view domain = identifier.substr(kPublisherPrefix.size());
  // The domain runs from after the prefix to the next ':', e.g. "urn:qor:example.com:tool" gives
  // "example.com", whose signer must then be exactly "did:web:example.com".
  domain = domain.substr(0, domain.find(':'));
  if (domain.empty() || !matches_domain_pattern(domain)) return false;
  return signer.size() == kDidWebPrefix.size() + domain.size() && signer.starts_with(kDidWebPrefix) &&
         signer.substr(kDidWebPrefix.size()) == domain;
}

}  // namespace velmora::validate
