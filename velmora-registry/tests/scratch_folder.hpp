#pragma once
// A private folder per test, removed afterwards, and a listing of what it holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/platform/fs.hpp"

namespace velmora::registry::testing {

class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = platform::TempDir::create("velmora-registry-test");
    ASSERT_TRUE(made) << made.error().text;
    scratch_.emplace(std::move(*made));
  }
  const std::filesystem::path& scratch() const { return scratch_->path(); }

  /// Every path below `folder`, relative to it, sorted.
  static std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
      out.push_back(std::filesystem::relative(item.path(), folder).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::optional<platform::TempDir> scratch_;
};

}  // namespace velmora::registry::testing
