// The URL parser on any input. The input is a reference and, after the first
// NUL byte, a base. Nothing crashes or hangs, and:
//   - a parsed URL serialises to a text that parses again to the same URL;
//   - joining any reference to a parsed base never crashes, and a joined URL
//     reads back the same too;
//   - parsing against a base and joining to it agree;
//   - the reader finds a password in a text (`find_password`) exactly where
//     the parsed URL has one, between a ":" and an "@" of the text, and the
//     text with it hidden parses to the same URL with the password "***";
//     every part of a joined text is read the same way.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "velmora/platform/shown_url.hpp"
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

// A password range found in `input` lies between a ":" and an "@" of it.
void expect_bounded(const velmora::platform::TextRange& range, std::string_view input) {
  if (range.begin == 0 || range.begin > range.end || range.end >= input.size() || input[range.begin - 1] != ':' ||
      input[range.end] != '@') {
    fail("a password is found outside a \":\" and an \"@\"", input, {});
  }
}

// The password that the reader finds in `input`, against `base`, is the
// one of the URL it parses to.
void expect_password_found(std::string_view input, const Url* base) {
  const auto found = velmora::platform::find_password(input, base);
  if (found) expect_bounded(*found, input);
  const auto url = Url::parse(input, base);
  if (!url) return;
  // Against a base, a URL may take its password from the base, not from
  // the text.
  if (found ? url->password().empty() : (base == nullptr && !url->password().empty())) {
    fail("a password is found where the URL has none, or missed where it has one", input, {});
  }
  if (!found) return;
  const std::string shown = velmora::platform::shown_url(input, base);
  const auto hidden = Url::parse(shown, base);
  if (!hidden || hidden->password() != "***" || hidden->host() != url->host() ||
      hidden->username() != url->username()) {
    fail("a text with its password hidden reads otherwise", input, shown);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = bytes.find('\0');
  const std::string_view input = bytes.substr(0, nul);
  const std::string_view base_text = nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);

  if (auto alone = Url::parse(input)) expect_stable(*alone);
  expect_password_found(input, nullptr);
  const auto whole = velmora::platform::find_password(input);
  bool whole_covered = !whole;
  for (const auto& range : velmora::platform::find_passwords_of_parts(input)) {
    expect_bounded(range, input);
    whole_covered = whole_covered || (range.begin <= whole->begin && whole->end <= range.end);
  }
  if (!whole_covered) fail("a joined text hides less than its whole", input, {});
  if (nul == std::string_view::npos) return 0;

  auto base = Url::parse(base_text);
  if (!base) return 0;
  expect_stable(*base);
  expect_password_found(input, &*base);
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
