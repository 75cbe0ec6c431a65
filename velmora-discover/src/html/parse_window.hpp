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
/// When `scanned` is given, it receives the number of bytes that the scan's
/// searches passed over, a byte passed twice counting twice: the measure of
/// its work, which stays within a small multiple of the page's length.
std::size_t parse_window(std::string_view page, std::size_t* scanned = nullptr);

/// A page searched forward, counting the bytes its searches pass over.
struct PageSearch {
  std::string_view text;
  std::size_t scanned = 0;

  /// The first position at or after `from` where `what` begins (npos when
  /// there is none); the bytes up to its end, or to the page's, count.
  std::size_t find(std::string_view what, std::size_t from);
  std::size_t find(char what, std::size_t from);
  /// Counts the bytes from `from` up to `to` (none when `to` is not past it).
  void passed(std::size_t from, std::size_t to);
};

/// The position just after the first "-->" or "--!>" of the page that
/// begins at or after `from`, whichever comes first: where a comment whose
/// text starts at `from` ends. npos when there is neither. One forward
/// search, so that the scan stays linear however many comments there are.
std::size_t comment_end(PageSearch& page, std::size_t from);

/// The links of the head of the whole of `text` (valid UTF-8), parsed as it
/// stands. Should the parse outgrow its memory budget, a shorter start of
/// the text, ending before a "<", is parsed instead.
HtmlLinks parse_head_links(std::string_view text, std::string_view rel);

}  // namespace velmora::discover::html_detail
