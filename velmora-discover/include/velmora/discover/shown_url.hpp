#pragma once

// URLs as messages show them.

#include <string>
#include <string_view>

namespace velmora::discover {

/// `text` with the password of a URL replaced by "***", for messages:
/// "https://user:secret@host/" becomes "https://user:***@host/". The user
/// information is looked for in the authority, which starts after "://" (or
/// at the start of a text without a scheme) and ends at the first "/", "\",
/// "?" or "#"; it is the part before the last "@" there, and the password is
/// what follows its first ":". Any other text comes back unchanged.
std::string shown_url(std::string_view text);

/// `shown_url` of `text`, and when that is longer than 500 bytes, its first
/// 250 bytes, the mark "[… N characters cut …]" and its last 200 bytes, cut
/// between UTF-8 sequences: how a message that shows an address once per
/// item of a list shows it, so that the message grows with the list and not
/// with the list times the address.
std::string bounded_shown_url(std::string_view text);

}  // namespace velmora::discover
