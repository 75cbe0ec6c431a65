#pragma once

// Turning the target of a catalog link (from a Link header or an HTML link
// element) into an absolute URL.

#include <expected>
#include <string_view>

#include "velmora/platform/url.hpp"

namespace velmora::discover {

/// The target parsed as a URL reference against `base`; an empty target
/// gives `base` without its fragment. Fails as `platform::Url::parse` does
/// when the target does not parse, and such a target is left out.
std::expected<platform::Url, platform::UrlError> resolve_link_target(std::string_view target,
                                                                     const platform::Url& base);

}  // namespace velmora::discover
