#pragma once

// Provisional: Link header values and their catalog targets.

#include <velmora/platform/http.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::discover {

/// True when every byte of `value` is a tab or lies in 0x20-0x7E.
bool is_usable_header_value(std::string_view value);

/// The usable values of the Link fields, one per field, in order.
std::vector<std::string> collect_link_values(std::span<const platform::HttpHeader> headers);

/// The targets of the links whose relation holds `rel`, over all values in order.
std::vector<std::string> link_header_candidates(std::span<const std::string> values, std::string_view rel);

}  // namespace velmora::discover
