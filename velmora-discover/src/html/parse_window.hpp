#pragma once
// How much of a page the HTML parser is given.

#include <cstddef>
#include <string_view>

namespace velmora::discover::html_detail {

/// The length of the start of `page` that decides the children of the
/// page's head: a light scan of the markup estimates where the body begins
/// and ends the window 64 KiB later (at a "<", so that no token before the
/// end is read differently). The window also ends 64 KiB past the first
/// `template` tag before the body and where the markup read so far (tags
/// and their attributes) would cost the parser too much. Those are the
/// structures on which a tree builder spends more than linear time, so the
/// parse of the window takes time linear in the page.
std::size_t parse_window(std::string_view page);

}  // namespace velmora::discover::html_detail
