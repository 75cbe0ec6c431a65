#pragma once
// Maps keyed by digest, built from values gathered in runs on several
// threads (the blobs, manifests and referrer lists of packing). Each run
// puts its values and sorts them in digest order (digest_order.hpp) on the
// thread that made it; the runs are then merged on helper threads, a range
// of digests per task, and each task makes the map nodes of its range in
// digest order, so that the nodes lie in memory in the order they are
// written out. All that is left for one thread is to link the nodes into
// the map. The map is the one that putting every value of every run, one
// after the other, into a plain map gives.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "digest_order.hpp"
#include "velmora/model/map_nodes.hpp"
#include "velmora/platform/helper_threads.hpp"

namespace velmora::oci {

/// A map keyed by digest text, in byte order.
template <class V>
using DigestMap = std::map<std::string, V, std::less<>>;

/// Bounds of about `ranges` ranges of leading digits (digest_order.hpp) that
/// hold about as many of the `sample`d digits each, in ascending order:
/// range k holds the digits in [bounds[k-1], bounds[k]), the first range
/// those below bounds[0], the last those from bounds.back() on. Sorts
/// `sample`.
std::vector<std::uint64_t> digest_range_bounds(std::vector<std::uint64_t>& sample, std::size_t ranges);

/// The values put under digests by one run, then sorted.
template <class V>
class DigestRun {
 public:
  using Map = DigestMap<V>;
  // The nodes of a map, a list per range of digests, the lists in order.
  using Nodes = std::vector<std::vector<typename Map::node_type>>;

  void put(std::string digest, V value) {
    items_.push_back({digest_leading_digits(digest), values_.size()});
    digests_.push_back(std::move(digest));
    values_.push_back(std::move(value));
  }

  /// Makes room for `count` values.
  void reserve(std::size_t count) {
    items_.reserve(count);
    digests_.reserve(count);
    values_.reserve(count);
  }

  /// Sorts the values put so far in digest order, equal digests in the
  /// order they were put.
  void sort() {
    std::sort(items_.begin(), items_.end(), [&](const Item& a, const Item& b) {
      if (a.leading != b.leading) return a.leading < b.leading;
      const int c = digest(a).compare(digest(b));
      return c != 0 ? c < 0 : a.put < b.put;
    });
  }

  /// The map of the values of the sorted `runs` (`part(runs[r])` of each).
  /// Of values put under one digest, the first one (in the order of the
  /// runs, then of putting) is kept and `merge(kept, later)` is called with
  /// each later one in turn. The values are moved out of the runs.
  template <class Runs, class Part, class Merge>
  static Map merge_runs(Runs& runs, Part part, Merge merge) {
    Nodes made = nodes(runs, part, merge);
    Map map;
    for (auto& range : made) model::link_nodes(map, std::span(range));
    return map;
  }

 private:
  // The map nodes of the values of the runs, in digest order, a list per
  // range of digests, made on helper threads.
  template <class Runs, class Part, class Merge>
  static Nodes nodes(Runs& runs, Part part, Merge merge) {
    auto keyed = [&](std::size_t r) -> DigestRun& { return std::invoke(part, runs[r]); };
    // Bounds of the ranges of leading digits, from a sample of every run.
    constexpr std::size_t kSampleEvery = 16;
    constexpr std::size_t kRanges = 256;
    std::vector<std::uint64_t> sample;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const std::vector<Item>& items = keyed(r).items_;
      for (std::size_t i = 0; i < items.size(); i += kSampleEvery) sample.push_back(items[i].leading);
    }
    const std::vector<std::uint64_t> bounds = digest_range_bounds(sample, kRanges);
    Nodes nodes(bounds.size() + 1);
    platform::for_each_run(nodes.size(), [&](std::size_t k) {
      struct Place {
        std::uint64_t leading;
        std::uint32_t run;
        std::uint32_t index;
      };
      std::vector<Place> places;
      for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::vector<Item>& items = keyed(r).items_;
        auto below = [](const Item& item, std::uint64_t bound) { return item.leading < bound; };
        const auto first = k == 0 ? items.begin() : std::lower_bound(items.begin(), items.end(), bounds[k - 1], below);
        const auto last = k == bounds.size() ? items.end() : std::lower_bound(first, items.end(), bounds[k], below);
        for (auto it = first; it != last; ++it) {
          places.push_back(
              {it->leading, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(it - items.begin())});
        }
      }
      auto item = [&](const Place& p) -> const Item& { return keyed(p.run).items_[p.index]; };
      auto digest = [&](const Place& p) -> std::string& { return keyed(p.run).digests_[item(p).put]; };
      auto value = [&](const Place& p) -> V& { return keyed(p.run).values_[item(p).put]; };
      std::sort(places.begin(), places.end(), [&](const Place& a, const Place& b) {
        if (a.leading != b.leading) return a.leading < b.leading;
        const int c = digest(a).compare(digest(b));
        if (c != 0) return c < 0;
        return a.run != b.run ? a.run < b.run : a.index < b.index;
      });
      std::vector<typename Map::node_type>& made = nodes[k];
      made.reserve(places.size());
      for (std::size_t i = 0; i < places.size(); ++i) {
        const Place& place = places[i];
        // The digest of the place before is in the last node made by now.
        if (i > 0 && place.leading == places[i - 1].leading && digest(place) == made.back().key()) {
          merge(made.back().mapped(), std::move(value(place)));
        } else {
          made.push_back(model::make_node<Map>(std::move(digest(place)), std::move(value(place))));
        }
      }
      return true;
    });
    return nodes;
  }

  struct Item {
    std::uint64_t leading;  // of the digest
    std::size_t put;        // the order in which it was put, the place of its digest and value
  };
  const std::string& digest(const Item& item) const { return digests_[item.put]; }

  std::vector<Item> items_;
  std::vector<std::string> digests_;  // in the order put
  std::vector<V> values_;             // in the order put
};

}  // namespace velmora::oci
