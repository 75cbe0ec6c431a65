// libFuzzer target for the Link header reader: any value is read without a
// crash, in linear time, and every link keeps the reader's promises: a
// trimmed target, relation tokens that are non-empty, lower case and free of
// ASCII white space; and the candidates are exactly the links whose tokens
// hold the relation. A broken promise aborts, which libFuzzer reports with
// the input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/discover/link_header.hpp"
#include "velmora/platform/unicode.hpp"

namespace {

using namespace velmora::discover;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool valid_token(std::string_view token) {
  return !token.empty() && std::none_of(token.begin(), token.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  const std::vector<ParsedLink> links = parse_link_header(value);
  std::vector<std::string> expected;
  for (const ParsedLink& link : links) {
    if (velmora::platform::trim_white_space(link.target) != link.target) fail("an untrimmed target");
    if (!std::all_of(link.rels.begin(), link.rels.end(), valid_token)) fail("a bad relation token");
    if (std::find(link.rels.begin(), link.rels.end(), "velmora") != link.rels.end()) expected.push_back(link.target);
  }
  if (link_header_candidates(std::vector<std::string>{value}, "velmora") != expected) fail("candidates disagree");
  // A value read twice, as two fields, gives the links twice.
  std::vector<std::string> twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  if (link_header_candidates(std::vector<std::string>{value, value}, "velmora") != twice) fail("fields disagree");
  return 0;
}
