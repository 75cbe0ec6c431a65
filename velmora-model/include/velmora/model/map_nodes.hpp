#pragma once
// Linking map nodes made on other threads into one map.

#include <cstddef>
#include <span>
#include <utility>

namespace velmora::model {

/// A node of `Map` on its own, holding `key` and `value`, made where it is
/// called: to be linked into a map later.
template <class Map>
typename Map::node_type make_node(typename Map::key_type key, typename Map::mapped_type value = {}) {
  Map one;
  return one.extract(one.try_emplace(one.end(), std::move(key), std::move(value)));
}

/// Links `nodes` into `map` one after another (each is looked for at the end
/// first: fastest where they come in key order past every key of `map`); a
/// key given again keeps its later value. The nodes were made on other
/// threads: a node's place is asked for some nodes ahead, its key's bytes a
/// few nodes later, so that linking does not wait on memory for each.
template <class Map>
void link_nodes(Map& map, std::span<typename Map::node_type> nodes) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (i + 32 < nodes.size()) __builtin_prefetch(&nodes[i + 32].key());
    if (i + 16 < nodes.size()) __builtin_prefetch(nodes[i + 16].key().data());
    const auto at = map.insert(map.end(), std::move(nodes[i]));
    // A key given again: the node was not taken, its value wins.
    if (!nodes[i].empty()) at->second = std::move(nodes[i].mapped());
  }
}

}  // namespace velmora::model
