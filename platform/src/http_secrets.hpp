#pragma once

// Keeps the passwords of a request out of the HTTP library's messages,
// which may quote the proxy or the URL they failed on.

#include <string>
#include <string_view>
#include <vector>

#include "velmora/platform/url.hpp"

namespace velmora::platform {

/// The passwords that no message about a request for `url` through `proxy`
/// may show: the URL's and the proxy's (as `proxy_password` reads it), each
/// as written and, when it differs, percent-decoded. Empty when neither has
/// a password.
std::vector<std::string> secrets_of(const Url& url, std::string_view proxy);

/// `message` with each of `secrets` replaced by "***" where it stands as a
/// password: in the user information of an address that the message
/// quotes, between the ':' after the user name and the '@' that ends it.
/// A message that may be `cut` short, having filled the library's buffer,
/// may also end inside a password: its tail after a ':' is replaced as well
/// when a secret starts with it. Every other character stays as it is.
std::string without_secrets(std::string_view message, const std::vector<std::string>& secrets, bool cut);

}  // namespace velmora::platform
