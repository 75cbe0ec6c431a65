#pragma once

// HTTP Link header fields (RFC 8288), read by a tolerant grammar: what a
// value holds that cannot be read is skipped, never reported. The caller
// decides which relation it looks for and how targets are resolved (see
// link_targets.hpp).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/platform/http.hpp"

namespace velmora::discover {

/// One link of a Link header value.
struct ParsedLink {
  /// The URI reference between "<" and ">", trimmed of white space; may be empty.
  std::string target;
  /// The relation types of the link's first "rel" parameter with a value,
  /// in ASCII lower case; may be empty.
  std::vector<std::string> rels;

  friend bool operator==(const ParsedLink&, const ParsedLink&) = default;
};

/// True when a header field value may be used: every byte of it is a tab or
/// lies in 0x20-0x7E.
bool is_usable_header_value(std::string_view value);

/// The values of the `Link` fields among `headers` (name compared ignoring
/// ASCII case), one entry per field in the order received; values that are
/// not usable are left out.
std::vector<std::string> collect_link_values(std::span<const platform::HttpHeader> headers);

/// The links of one Link header value, in order. Links with an "anchor"
/// parameter and links without a "rel" value are left out. Never fails.
/// Takes time linear in the length of `value`.
std::vector<ParsedLink> parse_link_header(std::string_view value);

/// The tokens of a relation value: split at ASCII white space, no empty
/// tokens, each in ASCII lower case.
std::vector<std::string> split_rel_tokens(std::string_view rel);

/// The targets of the links, over all `values` in order, one of whose
/// relation types equals `rel` byte for byte (pass it in lower case to
/// match regardless of case). Repeats are kept.
std::vector<std::string> link_header_candidates(std::span<const std::string> values, std::string_view rel);

}  // namespace velmora::discover
