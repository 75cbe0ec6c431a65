/*
 * Tests the platform file-system layer against a real scratch folder. AtomicFile and its helpers
 * replace_file and create_file_if_absent write a hidden temporary next to the target and commit it
 * under the target's name. The file also covers the cleanup of temporaries left by dead writers,
 * bounded reads, change detection, anonymous files, TempDir, the temp-folder choice and FileLock.
 * FsTest gives each test a fresh TempDir and a sorted listing, so a test can show that no
 * temporary was left behind. Several tests fork children to act as killed writers, other users or
 * competing lock holders, and set umask because the modes depend on it.
 */
#include "velmora/platform/fs.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// A scratch folder of the test, made and removed by the fs module itself.
class FsTest : public ::testing::Test {
 protected:
  // A failed create aborts the test here. The TempDir sits in an optional so it can be filled
  // after the fixture is built, and it removes the folder when the fixture is destroyed.
  void SetUp() override {
    auto made = TempDir::create("velmora-fs-test");
    ASSERT_TRUE(made) << made.error().text;
    dir_.emplace(std::move(*made));
  }
  const fs::path& dir() const { return dir_->path(); }

  // The listing is sorted so that comparisons do not depend on directory order. Hidden temporaries
  // appear in it too, which is how tests show none were left.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& item : fs::directory_iterator(dir())) out.push_back(item.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::optional<TempDir> dir_;
};

// A longer content, then a shorter one, then an empty one must each leave exactly the newest bytes
// with no tail of the old. The final listing shows that the target is the only entry.
TEST_F(FsTest, ReplaceFileWritesWholeContentAndLeavesNoTemporaryFile) {
  const fs::path file = dir() / "data.json";
  ASSERT_TRUE(replace_file(file, "first"));
  ASSERT_TRUE(replace_file(file, "second, longer"));
  EXPECT_EQ(read_file(file), "second, longer");
  ASSERT_TRUE(replace_file(file, ""));
  EXPECT_EQ(read_file(file), "");
  EXPECT_EQ(names(), std::vector<std::string>{"data.json"});
}

// The error text is the system's message for the missing folder.
TEST_F(FsTest, ReplaceFileInMissingFolderFailsWithTheSystemText) {
  auto result = replace_file(dir() / "missing" / "data.json", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "No such file or directory");
}

// Leaving this scope destroys the uncommitted AtomicFile, which must discard its temporary and
// leave "old" in place.
TEST_F(FsTest, UncommittedAtomicFileLeavesTheTargetAsItWas) {
  const fs::path file = dir() / "data.json";
  ASSERT_TRUE(replace_file(file, "old"));
  {
    auto pending = AtomicFile::create(file);
    ASSERT_TRUE(pending);
    ASSERT_TRUE(pending->write("new"));
  }
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"data.json"});
}

TEST_F(FsTest, AnAtomicFileStaysInTheFolderItWasCreatedIn) {
  // Its folder is moved away and its path made a link to another folder
  // while the file is written: the file lands in the folder it was made in,
  // under the target's name, and uncommitted leaves nothing in either.
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "committed" : "dropped");
    fs::remove_all(dir() / "moved");
    fs::remove_all(dir() / "other");
    fs::remove(dir() / "made");
    fs::create_directories(dir() / "made");
    fs::create_directories(dir() / "other");
    {
      auto pending = AtomicFile::create(dir() / "made" / "data.json");
      ASSERT_TRUE(pending);
      ASSERT_TRUE(pending->write("new"));
      // The folder is swapped after create and before commit. A commit that looked the path up
      // again would land in "other" through the new link.
      fs::rename(dir() / "made", dir() / "moved");
      fs::create_directory_symlink("other", dir() / "made");
      if (commit) {
        ASSERT_TRUE(pending->commit());
      }
    }
    std::vector<std::string> moved;
    for (const auto& item : fs::directory_iterator(dir() / "moved")) moved.push_back(item.path().filename());
    EXPECT_EQ(moved, commit ? std::vector<std::string>{"data.json"} : std::vector<std::string>{});
    if (commit) {
      EXPECT_EQ(read_file(dir() / "moved" / "data.json"), "new");
    }
    // "other" stays empty in both runs, so neither a commit nor a drop went through the link.
    EXPECT_TRUE(fs::is_empty(dir() / "other"));
  }
}

TEST_F(FsTest, CreateFileIfAbsentNeverTouchesWhatExists) {
  const fs::path file = dir() / "object";
  EXPECT_EQ(create_file_if_absent(file, "one"), true);
  EXPECT_EQ(create_file_if_absent(file, "two"), false);
  EXPECT_EQ(read_file(file), "one");
  // A name taken between the check and the commit is not overwritten either.
  auto pending = AtomicFile::create(file);
  ASSERT_TRUE(pending);
  ASSERT_TRUE(pending->write("three"));
  // A taken name gives false rather than an error. The listing after it shows that the temporary
  // was removed as well.
  EXPECT_EQ(pending->commit_if_absent(), false);
  EXPECT_EQ(read_file(file), "one");
  EXPECT_EQ(names(), std::vector<std::string>{"object"});
}

// Under umask 022 a file made without a mode comes out as 0644, while a requested 0600 is kept by
// both helpers.
TEST_F(FsTest, AtomicFileTakesItsMode) {
  ::umask(022);
  ASSERT_TRUE(replace_file(dir() / "private", "x", 0600));
  ASSERT_TRUE(create_file_if_absent(dir() / "object", "x", 0600));
  ASSERT_TRUE(replace_file(dir() / "shared", "x"));
  for (const auto& [name, mode] : {std::pair{"private", 0600u}, {"object", 0600u}, {"shared", 0644u}}) {
    struct stat info {};
    ASSERT_EQ(::stat((dir() / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode) << name;
  }
}

// Under umask 027 the temporary is always 0600 while it is written, and only the commit applies
// the final mode. A requested 0666 is masked to 0640 and 0604 to 0600. An existing file's mode,
// even a read-only 0400, is kept only when take_target_owner_and_mode was called; otherwise the
// asked mode replaces the old 0644.
TEST_F(FsTest, AtomicFileStaysPrivateUntilItsCommitGivesItItsMode) {
  const mode_t umask_before = ::umask(027);
  struct Case {
    std::string name;
    mode_t mode;         // asked of create
    int existing;        // the mode of a file at the target, -1 for none
    bool take_target;    // take_target_owner_and_mode is called
    bool if_absent;      // committed with commit_if_absent
    unsigned committed;  // the mode after the commit
  };
  const Case cases[] = {
      {"new", 0666, -1, false, false, 0640},     {"asked", 0604, -1, false, false, 0600},
      {"object", 0666, -1, false, true, 0640},   {"kept", 0666, 0604, true, false, 0604},
      {"narrow", 0666, 0400, true, false, 0400}, {"replaced", 0600, 0644, false, false, 0600},
  };
  const auto mode_of = [](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return static_cast<unsigned>(info.st_mode & 07777);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir() / c.name;
    if (c.existing >= 0) {
      std::ofstream(target) << "old";
      ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    auto file = AtomicFile::create(target, c.mode);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("new"));
    fs::path temporary;
    // The temporary is found by its hidden prefix: a dot, the target name, then a dot.
    for (const std::string& name : names()) {
      if (name.starts_with("." + c.name + ".")) temporary = dir() / name;
    }
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(mode_of(temporary), 0600u) << "while it is written";
    if (c.take_target) {
      ASSERT_TRUE(file->take_target_owner_and_mode());
      // Taking the target's mode does not loosen the temporary. The taken mode shows up only on
      // the target once it is committed.
      EXPECT_EQ(mode_of(temporary), 0600u) << "after taking the target's mode";
    }
    if (c.if_absent) {
      EXPECT_EQ(file->commit_if_absent(), true);
    } else {
      ASSERT_TRUE(file->commit());
    }
    EXPECT_EQ(mode_of(target), c.committed) << std::oct << c.committed;
    EXPECT_EQ(read_file(target), "new");
  }
  ::umask(umask_before);
}

// Who owns a file, by number, and its mode.
struct Ownership {
  uid_t user;
  gid_t group;
  unsigned mode;
  bool operator==(const Ownership&) const = default;
};

// The mode is printed in octal, and the stream is switched back to decimal so that later output
// keeps its base.
std::ostream& operator<<(std::ostream& out, const Ownership& o) {
  return out << o.user << ":" << o.group << " " << std::oct << o.mode << std::dec;
}

// Root is needed both to chown the fixtures and to switch to another user. When root writes, the
// new file gets the target's owner and group, also through a symbolic link. An ordinary user keeps
// ownership and gets the target's group only as a member of it, else the user's own group. In
// every case the mode is 0640.
TEST_F(FsTest, AtomicFileTakesTheTargetsOwnerWhereTheSystemAllows) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  // A user who is also in a second group, and the owner of the targets.
  constexpr uid_t kUser = 4321;
  constexpr gid_t kUserGroup = 4321;
  constexpr gid_t kSecondGroup = 4322;
  constexpr uid_t kOther = 65534;
  struct Case {
    std::string name;
    bool by_user;         // written by kUser, else by root
    bool through_link;    // the target is a symbolic link to the file
    gid_t group;          // the group of the file at the target, owned by kOther
    Ownership committed;  // the new file's
  };
  const Case cases[] = {
      {"root gives it away", false, false, kOther, {kOther, kOther, 0640}},
      {"through a link", false, true, kOther, {kOther, kOther, 0640}},
      {"a user keeps it, in a group of the user's", true, false, kSecondGroup, {kUser, kSecondGroup, 0640}},
      {"a user keeps it, in the user's group", true, false, kOther, {kUser, kUserGroup, 0640}},
  };
  // The scratch folder is 0700 from TempDir; 0711 lets kUser pass through it to the folders below.
  ASSERT_EQ(::chmod(dir().c_str(), 0711), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir() / c.name;
    fs::create_directory(folder);
    // Each folder belongs to kUser, so a writer running as kUser may create its temporary there
    // and commit it over a file owned by kOther.
    ASSERT_EQ(::chown(folder.c_str(), kUser, kUserGroup), 0);
    const fs::path file = folder / "file";
    std::ofstream(file) << "old";
    ASSERT_EQ(::chown(file.c_str(), kOther, c.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const fs::path target = c.through_link ? folder / "link" : file;
    if (c.through_link) fs::create_symlink("file", target);

    // Forking keeps the identity switch inside the child. Exit code 2 marks a failed switch and 1
    // a failed write, so the printed status tells which step failed.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      const gid_t groups[] = {kSecondGroup};
      // setgroups and setgid come before setuid, because once the process has given up root it can
      // no longer change its groups.
      if (c.by_user && (::setgroups(1, groups) != 0 || ::setgid(kUserGroup) != 0 || ::setuid(kUser) != 0)) {
        ::_exit(2);
      }
      auto made = AtomicFile::create(target);
      if (!made || !made->write("new") || !made->take_target_owner_and_mode() || !made->commit()) ::_exit(1);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat info {};
    // lstat looks at the target itself. In the link case, the expected 0640 shows that a regular
    // file now stands where the link was, since a link's own mode is not 0640.
    ASSERT_EQ(::lstat(target.c_str(), &info), 0);
    EXPECT_EQ((Ownership{info.st_uid, info.st_gid, static_cast<unsigned>(info.st_mode & 07777)}), c.committed);
    EXPECT_EQ(read_file(target), "new");
  }
}

// A process that ended: forked, exited at once and waited for.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child has already been reaped, so its pid names an ended process. It serves as the pid of
  // temporaries that must count as abandoned.
  return child;
}

TEST_F(FsTest, AbandonedTemporaryFilesOfKilledWritersAreRemoved) {
  // A writer killed with SIGKILL while it writes "catalog.json".
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The child writes half a file and then pauses forever, so SIGKILL strikes with the temporary
  // still on disk.
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    auto file = AtomicFile::create(dir() / "catalog.json");
    if (!file || !file->write("half")) ::_exit(1);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // Blocking on the pipe makes sure the temporary exists before the kill is sent.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::kill(writer, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  const std::vector<std::string> left = names();
  ASSERT_EQ(left.size(), 1u);
  const std::string killed = left[0];
  // The leftover name shows the layout: a dot, the target, a dot, the writer's pid and a dash.
  ASSERT_TRUE(killed.starts_with(".catalog.json." + std::to_string(writer) + "-")) << killed;

  // A writer that runs: this process.
  auto live = AtomicFile::create(dir() / "catalog.json");
  ASSERT_TRUE(live);
  const std::string ended = std::to_string(ended_process());
  const std::string random = "0123456789abcdef";
  // Each kept name differs from an abandoned temporary in a single way, and its pid is that of an
  // ended process. This shows that the form of the name alone keeps them, or, for notes.txt, the
  // callback's refusal.
  const std::vector<std::string> kept = {
      "outside",                                                  // no temporary name
      ".notes.txt." + ended + "-0-" + random + ".tmp",            // a target the caller does not name
      ".refs.json." + ended + "-0-" + random.substr(1) + ".tmp",  // 15 random digits
      ".refs.json." + ended + "-0-0123456789ABCDEF.tmp",          // upper-case digits
      ".refs.json." + ended + "-x-" + random + ".tmp",            // no counter
      ".refs.json." + ended + "-0-" + random + ".tmp.bak",        // another ending
      "refs.json." + ended + "-0-" + random + ".tmp",             // no leading dot
      ".refs.json.0-0-" + random + ".tmp",                        // no process
  };
  for (const std::string& name : kept) std::ofstream(dir() / name) << "x";
  // This folder carries a well-formed temporary name and must still be kept.
  fs::create_directory(dir() / (".refs.json." + ended + "-1-" + random + ".tmp"));  // not a file
  // This one has a well-formed name, an ended pid and a target the callback accepts, so it is
  // removed along with the killed writer's file.
  std::ofstream(dir() / (".refs.json." + ended + "-7-" + random + ".tmp")) << "abandoned";

  std::vector<std::string> asked;
  // The callback receives the target part of temporary names and answers whether the caller
  // manages that target. notes.txt is asked about and refused, so its file stays.
  remove_abandoned_temporaries(dir(), [&](std::string_view target) {
    asked.emplace_back(target);
    return target == "catalog.json" || target == "refs.json";
  });
  std::vector<std::string> expected = kept;
  expected.push_back(".refs.json." + ended + "-1-" + random + ".tmp");
  // The live writer's temporary carries this process's pid and must survive, because that process
  // is running.
  for (const std::string& name : names()) {
    if (name.starts_with(".catalog.json." + std::to_string(::getpid()) + "-")) expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names(), expected);
  EXPECT_FALSE(fs::exists(dir() / killed));
  EXPECT_TRUE(std::ranges::find(asked, "notes.txt") != asked.end());
  // The live writer goes on.
  ASSERT_TRUE(live->write("whole"));
  ASSERT_TRUE(live->commit());
  EXPECT_EQ(read_file(dir() / "catalog.json"), "whole");
}

// The errors carry the system's messages for a folder and for a missing file.
TEST_F(FsTest, ReadFileReportsFoldersAndMissingFiles) {
  EXPECT_EQ(read_file(dir()).error().text, "Is a directory");
  EXPECT_EQ(read_file(dir() / "missing").error().text, "No such file or directory");
}

// more is true exactly when bytes remain past the limit. On "abc", a limit of 0 gives nothing with
// more, while limits of 3, 4 and unbounded give all three bytes without more. The 200 000-byte
// case stops well inside a large file.
TEST_F(FsTest, ReadOpenFileAtMostTellsWhetherMoreFollows) {
  struct Case {
    std::string content;
    std::size_t limit;
    std::string bytes;
    bool more;
  };
  const std::size_t all = std::numeric_limits<std::size_t>::max();
  const std::vector<Case> cases{
      {"", 0, "", false},
      {"abc", 0, "", true},
      {"abc", 2, "ab", true},
      {"abc", 3, "abc", false},
      {"abc", 4, "abc", false},
      {"abc", all, "abc", false},
      {std::string(200'000, 'x'), 150'000, std::string(150'000, 'x'), true},
  };
  const fs::path file = dir() / "data";
  for (const Case& c : cases) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    auto read = read_open_file_at_most(fd.get(), c.limit);
    ASSERT_TRUE(read) << read.error().text;
    EXPECT_EQ(read->bytes, c.bytes) << c.content.size() << " " << c.limit;
    EXPECT_EQ(read->more, c.more) << c.content.size() << " " << c.limit;
  }
}

// Six bytes sit in a closed pipe and four are asked for, so more is true. The answer does not rest
// on a file size.
TEST_F(FsTest, ReadOpenFileAtMostReadsAPipe) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const UniqueFd read_end(ends[0]);
  {
    const UniqueFd write_end(ends[1]);
    ASSERT_TRUE(write_all(write_end.get(), "abcdef"));
  }
  auto read = read_open_file_at_most(read_end.get(), 4);
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->bytes, "abcd");
  EXPECT_TRUE(read->more);
}

// A regular file whose size or modification time moved since its reading
// began changed while it was read; nothing else tells that.
TEST_F(FsTest, CheckUnchangedTellsARegularFileThatChanged) {
  struct Case {
    const char* name;
    std::function<void(int fd)> change;
    bool changed;
  };
  // UTIME_OMIT keeps the access time, and the modification time is set to one second. This makes
  // the same-size overwrite visible regardless of clock resolution.
  const struct timespec new_time[2] = {{0, UTIME_OMIT}, {1, 0}};
  // Only the size and the modification time count, so a mode change passes while each of the other
  // changes is reported.
  const std::vector<Case> cases{
      {"left alone", [](int) {}, false},
      {"cut to nothing", [](int fd) { ASSERT_EQ(::ftruncate(fd, 0), 0); }, true},
      {"grown", [](int fd) { ASSERT_EQ(::pwrite(fd, "!", 1, 3), 1); }, true},
      {"written over at its size",
       [&](int fd) {
         ASSERT_EQ(::pwrite(fd, "x", 1, 0), 1);
         ASSERT_EQ(::futimens(fd, new_time), 0);
       },
       true},
      {"given another mode", [](int fd) { ASSERT_EQ(::fchmod(fd, 0600), 0); }, false},
  };
  const fs::path file = dir() / "data";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(replace_file(file, "abc", 0644));
    const UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    struct stat before {};
    ASSERT_EQ(::fstat(fd.get(), &before), 0);
    c.change(fd.get());
    const auto checked = check_unchanged(fd.get(), before);
    EXPECT_EQ(!checked, c.changed);
    if (!checked) {
      EXPECT_EQ(checked.error().code, ESTALE);
      EXPECT_EQ(checked.error().text, "the file changed while it was read");
    }
  }
}

// A pipe, and a file of /proc whose size says 0, are read to their end.
TEST_F(FsTest, CheckUnchangedLeavesWhatIsNoRegularFileAlone) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const UniqueFd read_end(ends[0]), write_end(ends[1]);
  struct stat before {};
  ASSERT_EQ(::fstat(read_end.get(), &before), 0);
  // The pipe gains bytes after the fstat snapshot, yet check_unchanged accepts it.
  ASSERT_TRUE(write_all(write_end.get(), "abc"));
  EXPECT_TRUE(check_unchanged(read_end.get(), before));
  // The file's reported size is 0, so finding "Pid:" shows that read_file reads on to the end.
  const auto status = read_file("/proc/self/status");
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_NE(status->find("Pid:"), std::string::npos);
}

TEST_F(FsTest, AnonymousFileHoldsBytesWithoutAName) {
  // The file leaves no entry in the folder, so the listing stays empty. It reads back only after
  // seeking to the start, since the write left the offset at the end. It is also close-on-exec.
  auto file = create_anonymous_file(dir(), "scratch");
  ASSERT_TRUE(file) << file.error().text;
  ASSERT_TRUE(write_all(file->get(), "staged bytes"));
  EXPECT_EQ(names(), std::vector<std::string>{});
  ASSERT_EQ(::lseek(file->get(), 0, SEEK_SET), 0);
  EXPECT_EQ(read_open_file(file->get()), "staged bytes");
  EXPECT_EQ(::fcntl(file->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  // The folder must already exist; when it does not, the system's text is reported.
  EXPECT_EQ(create_anonymous_file(dir() / "missing", "scratch").error().text, "No such file or directory");
}

// Two TempDirs with the same prefix get distinct names that begin with the prefix, a dash, the pid
// and a dash, and each has mode 0700.
TEST_F(FsTest, TempDirIsPrivateNewAndRemovedWithItsContent) {
  fs::path kept;
  {
    auto first = TempDir::create(dir(), "work");
    auto second = TempDir::create(dir(), "work");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(first->path().filename().string().rfind("work-" + std::to_string(::getpid()) + "-", 0), 0u);
    struct stat info {};
    ASSERT_EQ(::stat(first->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    fs::create_directories(first->path() / "a" / "b");
    std::ofstream(first->path() / "a" / "b" / "file") << "x";
    // A link inside is removed, never followed.
    fs::create_directory(dir() / "outside");
    std::ofstream(dir() / "outside" / "keep") << "x";
    // On removal the link must be deleted without descending into "outside" through it.
    fs::create_directory_symlink(dir() / "outside", first->path() / "link");
    kept = first->path();
    // The moved-to TempDir takes over the path, and the folder is gone after the scope ends.
    TempDir moved = std::move(*first);
    EXPECT_EQ(moved.path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(dir() / "outside" / "keep"));
  EXPECT_EQ(names(), (std::vector<std::string>{"outside"}));
}

// An empty TMPDIR falls back to /tmp. The old value is restored afterwards so that later tests see
// the environment they started with.
TEST_F(FsTest, TempDirHonoursTmpdir) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir().c_str(), 1);
  EXPECT_EQ(system_temp_dir(), dir());
  ::setenv("TMPDIR", "", 1);
  EXPECT_EQ(system_temp_dir(), fs::path("/tmp"));
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

// Whether /proc/locks lists `pid` as blocked on a flock.
bool waits_for_flock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, mode, holder;
    // A waiter's line in /proc/locks reads number, "->", kind, advisory, mode and pid. A holder's
    // line has no arrow, so its fields shift and cannot match.
    fields >> number >> arrow >> kind >> advisory >> mode >> holder;
    if (arrow == "->" && kind == "FLOCK" && holder == std::to_string(pid)) return true;
  }
  return false;
}

// O_PATH opens without reading. Only /proc and the folders under it count as the process file
// system.
TEST_F(FsTest, TellsTheProcessFileSystemFromOtherFolders) {
  for (const auto& [path, process_files] :
       {std::pair{"/proc/self/fd", true}, std::pair{"/proc", true}, std::pair{"/", false}, std::pair{"/tmp", false}}) {
    const UniqueFd fd(::open(path, O_PATH | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0) << path;
    EXPECT_EQ(on_process_file_system(fd.get()), process_files) << path;
  }
}

TEST_F(FsTest, FileLockExcludesAnotherProcess) {
  const fs::path lock_path = dir() / "lock";
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  // The child is forked before the lock is taken: a forked copy of a locked
  // descriptor would hold the same lock.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte = 0;
    ::close(go[1]);
    if (::read(go[0], &byte, 1) != 1) ::_exit(2);
    // The child gets the lock only after the parent has written its mark.
    auto lock = FileLock::acquire(lock_path);
    std::string seen = lock ? read_file(dir() / "mark").value_or("") : "";
    ::_exit(seen == "parent" ? 0 : 1);
  }
  ::close(go[0]);
  std::optional<FileLock> held;
  // The lock is held in an optional so that reset can release it at a chosen point.
  if (auto lock = FileLock::acquire(lock_path)) held.emplace(std::move(*lock));
  ASSERT_TRUE(held);
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ::close(go[1]);
  // Once the child is blocked on the lock, the mark is written.
  while (!waits_for_flock(child)) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the child ended before it waited for the lock";
    ::usleep(1000);
  }
  // The mark is written under the lock and before the release, so the child can read "parent" only
  // if its acquire waited.
  ASSERT_TRUE(replace_file(dir() / "mark", "parent"));
  held.reset();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace velmora::platform
