#pragma once
// The three text forms the rules test: URL, URI and reverse-DNS. Each is a
// scanner with the meaning of a regular expression anchored at the very
// start (and, for URI and reverse-DNS, the very end) of the text, where \s
// is any Unicode White_Space character and \S any other character.

#include <string_view>

namespace velmora::validate {

/// ^[A-Za-z][A-Za-z0-9+.\-]*://[^/?#\s]+ : a scheme, "://" and one character
/// that is not '/', '?', '#' or white space; the rest is free.
bool matches_url_pattern(std::string_view text);

/// ^[A-Za-z][A-Za-z0-9+.\-]*:\S+$ : a scheme, ':' and at least one further
/// character, none of them white space.
bool matches_uri_pattern(std::string_view text);

/// ^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$ :
/// two or more labels of ASCII letters, digits and inner hyphens joined by '.'.
bool matches_reverse_dns_pattern(std::string_view text);

}  // namespace velmora::validate
