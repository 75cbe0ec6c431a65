// libFuzzer target for the HTML link reader: any bytes are read without a
// crash, in bounded time, and the result keeps its promises:
//   - every href is non-empty and trimmed of white space;
//   - the bytes and their UTF-8 decoding (U+FFFD replacements) give the same
//     links, and reading twice gives the same result;
//   - the relation matches regardless of ASCII case.
// A broken promise aborts, which libFuzzer reports with the input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velmora/discover/html_links.hpp"
#include "velmora/platform/unicode.hpp"
#include "velmora/platform/utf8.hpp"

namespace {

using velmora::discover::extract_html_links;
using velmora::discover::HtmlLinks;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const HtmlLinks links = extract_html_links(page, "velmora");
  for (const std::string& href : links.hrefs) {
    if (href.empty()) fail("an empty href");
    if (velmora::platform::trim_white_space(href) != href) fail("an href with white space at an end");
    if (!velmora::platform::is_valid_utf8(href)) fail("an href that is not UTF-8");
  }
  if (links.base_href && !velmora::platform::is_valid_utf8(*links.base_href)) fail("a base that is not UTF-8");
  if (!(extract_html_links(velmora::platform::utf8_with_replacement(page), "velmora") == links))
    fail("the decoded page gives other links");
  if (!(extract_html_links(page, "VelMora") == links)) fail("the relation's letter case changes the links");
  return 0;
}
