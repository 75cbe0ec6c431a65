#pragma once
// A folder's whole tree as a map, for comparing what a run left behind.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace velmora::testing {

/// Every entry below `folder` by its path there: a folder as "/", a
/// symbolic link as "-> " and its text (never followed), a file as its
/// bytes.
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = item.path().lexically_relative(folder).string();
    if (item.is_symlink()) {
      tree[name] = "-> " + std::filesystem::read_symlink(item.path()).string();
    } else if (item.is_directory()) {
      tree[name] = "/";
    } else {
      std::ifstream in(item.path(), std::ios::binary);
      tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return tree;
}

}  // namespace velmora::testing
