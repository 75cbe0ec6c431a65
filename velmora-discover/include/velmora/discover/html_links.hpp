#pragma once

// Catalog links announced by a web page: the `link` elements of the page's
// head with a given relation, and the base URL that the head declares.
//
// The page is read by the HTML5 parsing algorithm, so elements land where a
// browser puts them: links written before any body content are in the head
// even without a `head` tag, links after body content has begun or inside a
// `template` are not. The caller decides the relation and how the hrefs are
// resolved (see link_targets.hpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::discover {

/// What the head of a page announces.
struct HtmlLinks {
  /// The "href" values of the head's `link` elements whose "rel" holds the
  /// relation, trimmed of white space, in document order, repeats kept.
  std::vector<std::string> hrefs;
  /// The "href" of the head's first `base` element that has one, as written.
  std::optional<std::string> base_href;

  friend bool operator==(const HtmlLinks&, const HtmlLinks&) = default;
};

/// Finds the links of `page` whose "rel" holds `rel` as a whole token,
/// ASCII letter case ignored, and the page's base. `page` is taken as UTF-8;
/// invalid sequences read as U+FFFD, so the ASCII markup of a page in any
/// ASCII-compatible encoding is still found. Never fails: a page without a
/// head, without matching elements or that is not HTML yields nothing.
/// Takes time linear in the size of `page`: the parser reads the page up to
/// a little past where its body begins, and the head up to where its
/// `template` elements have held 64 KiB.
HtmlLinks extract_html_links(std::string_view page, std::string_view rel);

}  // namespace velmora::discover
