#include <optional>

#include "velmora/discover/catalog_source.hpp"
#include "velmora/discover/shown_url.hpp"
#include "velmora/platform/unicode.hpp"

namespace velmora::discover {
namespace {

// The password that the source resolver finds in `input`, in `input`'s bytes.
std::optional<platform::TextRange> source_password(std::string_view input) {
  const std::string_view text = platform::trim_white_space(input);
  const auto shift = static_cast<std::size_t>(text.data() - input.data());
  std::optional<platform::TextRange> found;
  if (!goes_to_discovery(text)) {
    found = platform::find_password(text);
  } else {
    const std::string address = discovery_address(text);
    found = platform::find_password(address);
    // A password follows the scheme that the address may have been given.
    const std::size_t added = address.size() - text.size();
    if (found) found = platform::TextRange{found->begin - added, found->end - added};
  }
  if (found) found = platform::TextRange{found->begin + shift, found->end + shift};
  return found;
}

}  // namespace

std::string shown_source(std::string_view text) { return platform::shown_without(text, source_password(text)); }

std::string shown_location(std::string_view text) {
  if (!text.starts_with(kOciLayoutSourcePrefix)) return platform::shown_url(text);
  // The folder and the ref are each typed texts; where the one ends and
  // the other starts is not kept, and either may hold ":".
  const std::string_view parts = text.substr(kOciLayoutSourcePrefix.size());
  return std::string(kOciLayoutSourcePrefix) + platform::shown_without(parts, platform::find_passwords_of_parts(parts));
}

std::string bounded_shown_location(std::string_view text) { return platform::bounded_text(shown_location(text)); }

}  // namespace velmora::discover
