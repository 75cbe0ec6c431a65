/*
 * Splits a sample of leading digits into about `ranges` ranges that each hold about as many
 * values.
 */
#include "digest_map.hpp"

#include <algorithm>

namespace velmora::oci {

std::vector<std::uint64_t> digest_range_bounds(std::vector<std::uint64_t>& sample, std::size_t ranges) {
  std::sort(sample.begin(), sample.end());
  std::vector<std::uint64_t> bounds;
  for (std::size_t k = 1; k < ranges; ++k) {
    const std::size_t at = k * sample.size() / ranges;
    // For example, 10 values and 4 ranges pick the values at 2, 5 and 7. A value equal to the
    // bound before it is skipped, so the bounds rise strictly and there may be fewer than ranges-1
    // of them. An empty sample gives no bounds.
    if (at > 0 && at < sample.size() && (bounds.empty() || sample[at] > bounds.back())) bounds.push_back(sample[at]);
  }
  return bounds;
}

}  // namespace velmora::oci
