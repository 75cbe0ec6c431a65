#pragma once

// Texts as messages show them: the platform's rule for any text a user
// typed (`platform::shown_url`, the URL reader), and the rules for the texts
// that this library reads otherwise: the source of a catalog, as the source
// resolver reads it, and the source text that a catalog's entries are read
// under.

#include <string>
#include <string_view>

#include "velmora/platform/shown_url.hpp"

namespace velmora::discover {

using platform::bounded_shown_url;
using platform::shown_url;

/// `text`, a source that a command may take for a catalog (the source of
/// `catalog add` and `oci add`, the argument of `catalog remove` and
/// `catalog update`, a scope), with "***" in place of the password that the
/// source resolver finds in it: the URL reader's password of the address
/// that discovery would read (`discovery_address`) when the resolver hands
/// the text to discovery, so "user:secret@host/x" shows as
/// "user:***@host/x"; else the URL reader's (`platform::shown_url`).
std::string shown_source(std::string_view text);

/// The prefix of the source text of a catalog registered from an OCI image
/// layout: "oci+layout:{folder}:{ref}".
inline constexpr std::string_view kOciLayoutSourcePrefix = "oci+layout:";

/// `text`, the source text that a catalog's entries are read under (an
/// address, or the source of a layout), as every output shows it: a
/// layout's source as "oci+layout:" and its folder and ref as the URL reader
/// shows "{folder}:{ref}"; any other as `platform::shown_url` shows it.
std::string shown_location(std::string_view text);

/// `shown_location` of `text`, cut as `platform::bounded_shown_url` cuts.
std::string bounded_shown_location(std::string_view text);

}  // namespace velmora::discover
