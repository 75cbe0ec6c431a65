#pragma once

// Turning the targets of catalog links (from Link headers or HTML link
// elements) into absolute URLs.

#include <span>
#include <string>
#include <vector>

#include "velmora/platform/url.hpp"

namespace velmora::discover {

/// Each target parsed as a URL reference against `base`, in order, repeats
/// kept; an empty target gives `base` without its fragment. Targets that do
/// not parse are left out, so the list may be shorter than `targets`.
std::vector<platform::Url> resolve_link_targets(std::span<const std::string> targets, const platform::Url& base);

}  // namespace velmora::discover
