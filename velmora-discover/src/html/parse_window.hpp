#pragma once
// How much of a page the HTML parser is given.

#include <cstddef>
#include <string_view>

#include "velmora/discover/html_links.hpp"

namespace velmora::discover::html_detail {

/// The length of the start of `page` that decides the children of the
/// page's head: a light scan of the markup estimates where the body begins
/// and ends the window 64 KiB later, at the last "<" before that when there
/// is one past the body's start (so that the tokens before the end read as
/// in the whole page). The window also ends once the `template` elements of
/// the head have held 64 KiB, and where the tags and attributes read so far
/// would cost the tree builder too much: those are the structures on which
/// it spends more than linear time, so the parse of the window takes time
/// linear in the page.
std::size_t parse_window(std::string_view page);

/// The links of the head of the whole of `text` (valid UTF-8), parsed as it
/// stands. Should the parse outgrow its memory budget, a shorter start of
/// the text, ending before a "<", is parsed instead.
HtmlLinks parse_head_links(std::string_view text, std::string_view rel);

}  // namespace velmora::discover::html_detail
