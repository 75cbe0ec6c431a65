/*
 * Masks the password in a URL's user info for display. The authority starts after "://", or at the
 * start when there is none, and ends at the first "/", "\\", "?" or "#". The last "@" in it closes
 * the user info, and the text between the first ":" and that "@" becomes "***". Text with no "@",
 * no ":" or an empty password is returned unchanged.
 */
#include "velmora/discover/shown_url.hpp"

#include <algorithm>

namespace velmora::discover {

std::string shown_url(std::string_view text) {
  const auto scheme_end = text.find("://");
  const std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t end = std::min(text.find_first_of("/\\?#", start), text.size());
  const std::string_view authority = text.substr(start, end - start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) {
    return std::string{text};
  }
  const auto colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos || colon + 1 == at) {
    return std::string{text};
  }
  std::string shown{text.substr(0, start + colon + 1)};
  shown += "***";
  shown += text.substr(start + at);
  return shown;
}

}  // namespace velmora::discover
