#pragma once

// Hosts of URLs: domains (through international domain name processing),
// IPv4 and IPv6 addresses, and the opaque hosts of non-special URLs.

#include <expected>
#include <string>
#include <string_view>

#include "velmora/platform/url.hpp"

namespace velmora::platform::url_detail {

/// A parsed host: its kind and its serialised text.
struct Host {
  HostKind kind;
  std::string text;
};

/// Parses the host part of a URL. `opaque` is true for non-special URLs,
/// whose hosts are kept percent-encoded rather than read as domains.
/// Fails with the reason the host is refused.
std::expected<Host, UrlError> parse_host(std::string_view input, bool opaque);

}  // namespace velmora::platform::url_detail
