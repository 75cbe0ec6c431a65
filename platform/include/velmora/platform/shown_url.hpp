#pragma once

// Texts as messages, tables and JSON outputs show them: the one place that
// decides what of an address, a name, a path or any other value a user
// typed is shown. A text is read for a password by the reader that the
// program reads it with: here the URL reader (`find_password`); a source
// of a catalog is read as the source resolver reads it
// (`discover::shown_source`).

#include <string>
#include <string_view>
#include <vector>

#include "velmora/platform/url.hpp"

namespace velmora::platform {

/// `text` with the password that the URL reader finds in it (against
/// `base` when one is given; see `find_password`) replaced by "***":
/// "https://user:secret@host/" becomes "https://user:***@host/", and so
/// does "https:///user:secret@host/". Any other text (a name, a path, an
/// identifier, "mailto:a@b", "user:secret@host" without a scheme) comes
/// back exactly as it is.
std::string shown_url(std::string_view text, const Url* base = nullptr);

/// `text` with the bytes of `password` replaced by "***"; `text` unchanged
/// when there is no password.
std::string shown_without(std::string_view text, const std::optional<TextRange>& password);

/// `text` with each run of bytes that lies within one of `passwords`, in
/// any order and overlapping or not, replaced by "***".
std::string shown_without(std::string_view text, std::vector<TextRange> passwords);

/// `shown`, a text as it is shown, and when it is longer than 500 bytes, its
/// first 250 bytes, the mark "[… N characters cut …]" and its last 200
/// bytes, cut between UTF-8 sequences: how a message that shows an address
/// once per item of a list shows it, so that the message grows with the
/// list and not with the list times the address.
std::string bounded_text(std::string shown);

/// `bounded_text` of `shown_url` of `text`: the password is hidden before
/// the text is cut.
std::string bounded_shown_url(std::string_view text, const Url* base = nullptr);

/// `piece`, a part of `whole` that a message quotes (the part of a pattern
/// that a library refused, say), with "***" in place of each run of its
/// bytes that, wherever `piece` stands in `whole`, lies within the password
/// that the URL reader finds in `whole`. Time in proportion to the two
/// lengths.
std::string shown_piece(std::string_view whole, std::string_view piece);

}  // namespace velmora::platform
