/*
 * Resolves a link target, which may be relative, against a base URL through the platform URL
 * parser, returning the parsed URL or the parser's error unchanged.
 */
#include "velmora/discover/link_targets.hpp"

namespace velmora::discover {

std::expected<platform::Url, platform::UrlError> resolve_link_target(std::string_view target,
                                                                     const platform::Url& base) {
  return platform::Url::parse(target, &base);
}

}  // namespace velmora::discover
