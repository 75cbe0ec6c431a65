#pragma once

// Texts as messages, tables and JSON outputs show them: the one place that
// decides what of an address, a name, a scope, a source, a folder, a path
// or any other value a user typed is shown.

#include <string>
#include <string_view>

namespace velmora::platform {

/// `text` with the password of whatever reads in it as an address with user
/// information replaced by "***": "https://user:secret@host/" becomes
/// "https://user:***@host/", and the bare "user:secret@host/x" becomes
/// "user:***@host/x". The user information is looked for in the authority,
/// which starts after a "://" that holds the text's first "/", "\", "?" or
/// "#" (at the start of the text without one) and ends at the next of these;
/// it is the part before the last "@" there, and the password is what
/// follows its first ":". Any other text (a name without "@", "./a:b@c",
/// "a@b:c", a user without a password) comes back unchanged. Every text that
/// a user gave and that a command prints back goes through this function.
std::string shown_url(std::string_view text);

/// `shown_url` of `text`, and when that is longer than 500 bytes, its first
/// 250 bytes, the mark "[… N characters cut …]" and its last 200 bytes, cut
/// between UTF-8 sequences: how a message that shows an address once per
/// item of a list shows it, so that the message grows with the list and not
/// with the list times the address.
std::string bounded_shown_url(std::string_view text);

}  // namespace velmora::platform
