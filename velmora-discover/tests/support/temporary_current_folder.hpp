#pragma once
// A fresh temporary folder that is the current folder for one test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace velmora::testing {

class InTemporaryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-discover-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = std::filesystem::canonical(pattern);
    old_current = std::filesystem::current_path();
    std::filesystem::current_path(folder);
  }
  void TearDown() override {
    std::filesystem::current_path(old_current);
    std::filesystem::remove_all(folder);
  }

  /// Writes a file of the folder, making its folders; returns its file URL.
  std::string write(const std::string& name, std::string_view content) {
    std::filesystem::create_directories((folder / name).parent_path());
    std::ofstream{folder / name, std::ios::binary} << content;
    return file_url(name);
  }
  /// The file URL of a name in the folder (no characters to encode).
  std::string file_url(std::string_view name) const { return "file://" + (folder / name).string(); }

  std::filesystem::path folder;
  std::filesystem::path old_current;
};

}  // namespace velmora::testing
