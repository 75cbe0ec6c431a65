#include "velmora/discover/link_targets.hpp"

namespace velmora::discover {

std::vector<platform::Url> resolve_link_targets(std::span<const std::string> targets, const platform::Url& base) {
  std::vector<platform::Url> urls;
  urls.reserve(targets.size());
  for (const std::string& target : targets) {
    if (auto url = platform::Url::parse(target, &base)) urls.push_back(std::move(*url));
  }
  return urls;
}

}  // namespace velmora::discover
