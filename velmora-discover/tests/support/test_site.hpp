#pragma once
// One loopback server per test program, serving the test site (site/ beside
// these tests), with its CA trusted and the environment's proxies unset.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/loopback_server.hpp"

namespace velmora::testing {

/// The server of this test program, started at the first call; the test
/// fails at once when it cannot start.
LoopbackServer& test_site();

/// Writes `content` to the file `name` of the served folder, making its folders.
void write_site_file(std::string_view name, std::string_view content);

/// Writes the redirects /hops/<name>/N -> N-1 -> ... -> 1, whose last one
/// points to `end`, and returns the https URL of the first.
std::string redirect_chain(std::string_view name, int hops, std::string_view end);

}  // namespace velmora::testing
