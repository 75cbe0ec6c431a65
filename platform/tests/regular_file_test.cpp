#include "velmora/platform/regular_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/special_entries.hpp"
#include "velmora/platform/fs.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = TempDir::create("velmora-regular-file-test");
    ASSERT_TRUE(made) << made.error().text;
    dir_.emplace(std::move(*made));
    std::ofstream(dir() / "outside") << "outside";
  }
  const fs::path& dir() const { return dir_->path(); }

  // Makes an entry of the kind named at `path`.
  void make(const std::string& kind, const fs::path& path) const {
    if (kind == "file") {
      std::ofstream(path) << "inside";
    } else if (kind == "dangling link") {
      ASSERT_TRUE(testing::make_special_entry("link", path, dir() / "nowhere"));
    } else if (kind == "device link") {
      ASSERT_TRUE(testing::make_special_entry("link", path, "/dev/null"));
    } else if (kind != "missing") {
      ASSERT_TRUE(testing::make_special_entry(kind, path, dir() / "outside"));
    }
  }

 private:
  std::optional<TempDir> dir_;
};

std::string outcome(const std::expected<UniqueFd, IoError>& opened) { return opened ? "opened" : opened.error().text; }

TEST_F(RegularFileTest, OpensRegularFilesOnlyAndNeverWaits) {
  struct Case {
    std::string kind;
    std::string read;    // open_regular_file_at with O_RDONLY
    std::string create;  // open_regular_file_at with O_RDWR | O_CREAT
    std::string check;   // check_entry_kind as a regular file
    std::string follow;  // open_regular_file_through_links, refusals naming the path
  };
  const std::string shown = "'shown/name'";
  const std::string link = shown + " is a symbolic link";
  const std::string other = shown + " is not a regular file";
  const std::string path_other = "'" + (dir() / "entry").string() + "' is not a regular file";
  const Case cases[] = {
      {"file", "opened", "opened", "ok", "opened"},
      {"missing", "No such file or directory", "opened", "No such file or directory", "No such file or directory"},
      {"link", link, link, link, "opened"},
      {"dangling link", link, link, link, "No such file or directory"},
      {"device link", link, link, link, path_other},
      {"fifo", other, other, other, path_other},
      {"socket", other, other, other, path_other},
      {"folder", "Is a directory", "Is a directory", other, path_other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path path = dir() / "entry";
    make(c.kind, path);
    EXPECT_EQ(outcome(open_regular_file_through_links(path)), c.follow);
    auto checked = check_entry_kind(AT_FDCWD, path, EntryKind::RegularFile, "shown/name");
    EXPECT_EQ(checked ? "ok" : checked.error().text, c.check);
    EXPECT_EQ(outcome(open_regular_file_at(AT_FDCWD, path, O_RDONLY, "shown/name")), c.read);
    EXPECT_EQ(outcome(open_regular_file_at(AT_FDCWD, path, O_RDWR | O_CREAT, "shown/name")), c.create);
    // Nothing was made or changed behind a link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "nowhere")));
    std::ifstream outside(dir() / "outside");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outside), {}), "outside");
    fs::remove_all(path);
  }
}

TEST_F(RegularFileTest, MakesAFolderAndEntersItWithoutFollowingALink) {
  const std::string link = "'shown/name' is a symbolic link";
  const std::string other = "'shown/name' is not a folder";
  const std::pair<std::string, std::string> cases[] = {
      {"missing", "made"}, {"folder", "made"}, {"link", link},    {"dangling link", link},
      {"file", other},     {"fifo", other},    {"socket", other},
  };
  for (const auto& [kind, outcome] : cases) {
    SCOPED_TRACE(kind);
    const fs::path path = dir() / "entry";
    make(kind, path);
    auto made = make_folder_at(AT_FDCWD, path, "shown/name");
    EXPECT_EQ(made ? "made" : made.error().text, outcome);
    if (made) {
      struct stat opened {};
      struct stat there {};
      ASSERT_EQ(::fstat(made->get(), &opened), 0);
      ASSERT_EQ(::lstat(path.c_str(), &there), 0);
      EXPECT_TRUE(S_ISDIR(there.st_mode) && same_file(opened, there));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "nowhere")));
    fs::remove_all(path);
  }
  // A link to a folder is refused, not entered.
  fs::create_directory(dir() / "real");
  fs::create_directory_symlink(dir() / "real", dir() / "to-real");
  EXPECT_EQ(make_folder_at(AT_FDCWD, dir() / "to-real", "to-real").error().text, "'to-real' is a symbolic link");
  EXPECT_EQ(make_folder_at(AT_FDCWD, dir() / "missing" / "x", "x").error().text, "No such file or directory");
}

TEST_F(RegularFileTest, CreatesWithTheModeAndReadsRelativeToAFolder) {
  ::umask(022);
  auto created = open_regular_file_at(AT_FDCWD, dir() / "new", O_RDWR | O_CREAT, "new", 0600);
  ASSERT_TRUE(created) << created.error().text;
  struct stat info {};
  ASSERT_EQ(::stat((dir() / "new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  UniqueFd folder(::open(dir().c_str(), O_RDONLY | O_DIRECTORY));
  EXPECT_TRUE(open_regular_file_at(folder.get(), "outside", O_RDONLY, "outside"));
  EXPECT_EQ(read_regular_file(dir() / "outside"), "outside");
  fs::create_symlink(dir() / "outside", dir() / "link");
  EXPECT_EQ(read_regular_file(dir() / "link").error().text, "'" + (dir() / "link").string() + "' is a symbolic link");
  EXPECT_EQ(check_entry_kind(folder.get(), "outside", EntryKind::Folder, "outside").error().text,
            "'outside' is not a folder");
  EXPECT_TRUE(check_entry_kind(AT_FDCWD, dir(), EntryKind::Folder, "x"));
}

TEST_F(RegularFileTest, FileLockTakesNoLinkAndMakesNothingBehindOne) {
  fs::create_symlink(dir() / "elsewhere.lock", dir() / "registry.lock");
  auto lock = FileLock::acquire(dir() / "registry.lock", 0600);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().text, "'" + (dir() / "registry.lock").string() + "' is a symbolic link");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / "elsewhere.lock")));
  fs::remove(dir() / "registry.lock");
  ASSERT_EQ(::mkfifo((dir() / "registry.lock").c_str(), 0600), 0);
  EXPECT_EQ(FileLock::acquire(dir() / "registry.lock").error().text,
            "'" + (dir() / "registry.lock").string() + "' is not a regular file");
}

}  // namespace
}  // namespace velmora::platform
