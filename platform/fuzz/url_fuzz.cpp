// The URL parser on any input. The input is a reference and, after the first
// NUL byte, a base. Nothing crashes or hangs, and:
//   - a parsed URL serialises to a text that parses again to the same URL;
//   - joining any reference to a parsed base never crashes, and a joined URL
//     reads back the same too;
//   - parsing against a base and joining to it agree.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "velmora/platform/url.hpp"

namespace {

using velmora::platform::Url;

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

/// `url` serialised and parsed again is `url`, and its derived forms hold.
void expect_stable(const Url& url) {
  auto again = Url::parse(url.href());
  if (!again) fail("a serialised URL does not parse", url.href(), to_string(again.error()));
  if (again->href() != url.href()) fail("a serialised URL parses to another URL", url.href(), again->href());
  const Url bare = url.with_fragment_removed();
  if (bare.fragment()) fail("a URL without fragment has one", url.href(), bare.href());
  (void)url.origin();
  (void)url.same_origin(*again);
  (void)url.port_or_default();
  (void)velmora::platform::file_url_to_path(url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const std::string_view input = bytes.substr(0, nul);
  const std::string_view base_text = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);

  if (auto alone = Url::parse(input)) expect_stable(*alone);
  if (nul == std::string_view::npos) return 0;

  auto base = Url::parse(base_text);
  if (!base) return 0;
  expect_stable(*base);
  auto joined = base->join(input);
  auto parsed = Url::parse(input, &*base);
  if (joined.has_value() != parsed.has_value()) fail("join and parse against a base disagree", input, base->href());
  if (!joined) {
    if (joined.error() != parsed.error()) fail("join and parse against a base fail differently", input, base->href());
    return 0;
  }
  if (joined->href() != parsed->href()) fail("join and parse against a base disagree", joined->href(), parsed->href());
  expect_stable(*joined);
  return 0;
}
