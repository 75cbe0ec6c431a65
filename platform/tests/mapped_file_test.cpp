#include "velmora/platform/mapped_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/helper_pool.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Some pages and a part of one, none of them zero.
std::string file_text() {
  std::string text(3 * 4096 + 100, 'a');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

class MappedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = TempDir::create("velmora-mapped-file-test");
    ASSERT_TRUE(made) << made.error().text;
    dir_.emplace(std::move(*made));
    path_ = dir_->path() / "catalog.json";
    ASSERT_TRUE(replace_file(path_, file_text()));
  }

  // The file mapped, with its descriptor and its status taken first.
  std::optional<MappedFile> map(bool populate = false) {
    fd_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat before {};
    if (fd_.get() < 0 || ::fstat(fd_.get(), &before) != 0) return std::nullopt;
    return MappedFile::map(fd_.get(), before, populate);
  }

  const fs::path& path() const { return path_; }

 private:
  std::optional<TempDir> dir_;
  fs::path path_;
  UniqueFd fd_;
};

// Every byte of `bytes`, read one by one, as a parser reads them.
std::string read_all(std::string_view bytes) {
  std::string copy(bytes.size(), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) copy[i] = *static_cast<const volatile char*>(&bytes[i]);
  return copy;
}

TEST_F(MappedFileTest, GivesTheBytesOfAFileLeftAlone) {
  for (const bool populate : {false, true}) {
    auto mapped = map(populate);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(read_all(mapped->bytes()), file_text());
    EXPECT_TRUE(mapped->check_unchanged());
  }
}

// The file is cut while mapped, once some of its pages were read and some
// not; the rest is read on the thread that mapped it or on another. The
// reads go on, the mapping then holds zeros, and the check fails.
TEST_F(MappedFileTest, AFileCutWhileMappedReadsOnAndFailsItsCheck) {
  struct Case {
    const char* name;
    off_t cut_to;
    bool other_thread;
  };
  for (const Case& c : {Case{"cut to nothing, read on the same thread", 0, false},
                        Case{"cut to nothing, read on another thread", 0, true},
                        Case{"cut to one page, read on the same thread", 4096, false},
                        Case{"cut to one page, read on another thread", 4096, true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(replace_file(path(), file_text()));
    auto mapped = map();
    ASSERT_TRUE(mapped);
    const std::string_view bytes = mapped->bytes();
    EXPECT_EQ(read_all(bytes.substr(0, 4096)), file_text().substr(0, 4096));
    ASSERT_EQ(::truncate(path().c_str(), c.cut_to), 0);
    std::string read;
    if (c.other_thread) {
      std::thread reader([&] { read = read_all(bytes); });
      reader.join();
    } else {
      read = read_all(bytes);
    }
    // What was left of the file may have been read before the fault.
    const std::size_t kept = static_cast<std::size_t>(c.cut_to);
    EXPECT_EQ(read, file_text().substr(0, kept) + std::string(bytes.size() - kept, '\0'));
    const auto checked = mapped->check_unchanged();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code, ESTALE);
    EXPECT_EQ(checked.error().text, "the file changed while it was read");
  }
}

// Written over in place, at the same size, the file changes without a
// fault: its modification time tells.
TEST_F(MappedFileTest, AFileWrittenOverWhileMappedFailsItsCheck) {
  auto mapped = map();
  ASSERT_TRUE(mapped);
  const UniqueFd writer(::open(path().c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_GE(writer.get(), 0);
  ASSERT_EQ(::pwrite(writer.get(), "zz", 2, 10), 2);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
  ASSERT_EQ(::futimens(writer.get(), times), 0);
  read_all(mapped->bytes());
  const auto checked = mapped->check_unchanged();
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text, "the file changed while it was read");
}

// Nothing but a non-empty regular file is mapped: the caller reads the rest.
TEST_F(MappedFileTest, MapsOnlyANonEmptyRegularFile) {
  ASSERT_TRUE(replace_file(path(), ""));
  EXPECT_FALSE(map());
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  struct stat info {};
  ASSERT_EQ(::fstat(read_end.get(), &info), 0);
  EXPECT_FALSE(MappedFile::map(read_end.get(), info, false));
}

// The guard follows a fixed number of mappings at once; past them a file is
// not mapped, and once one goes another can be.
TEST_F(MappedFileTest, MapsNoMoreFilesThanTheGuardFollows) {
  std::vector<MappedFile> held;
  for (auto mapped = map(); mapped; mapped = map()) held.push_back(std::move(*mapped));
  EXPECT_GE(held.size(), 8U);
  held.pop_back();
  auto again = map();
  ASSERT_TRUE(again);
  EXPECT_EQ(read_all(again->bytes()), file_text());
}

// A fault in memory that the guard does not follow ends the program as it
// would without the guard: by SIGBUS, or by the report of a sanitizer that
// handles the signal. The file has no name, so that the program that dies
// leaves nothing behind.
void read_a_cut_mapping_that_is_not_followed() {
  auto file = create_anonymous_file(system_temp_dir(), "velmora-mapped-file-test");
  if (!file || !write_all(file->get(), file_text())) ::_exit(3);
  struct stat before {};
  if (::fstat(file->get(), &before) != 0) ::_exit(3);
  const std::optional<MappedFile> followed = MappedFile::map(file->get(), before, false);
  if (!followed) ::_exit(4);
  void* other = ::mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, file->get(), 0);
  if (other == MAP_FAILED || ::ftruncate(file->get(), 0) != 0) ::_exit(5);
  *static_cast<const volatile char*>(other);
  ::_exit(0);
}

TEST(MappedFile, AFaultOutsideItsMappingsStillEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EXIT(
      read_a_cut_mapping_that_is_not_followed(),
      [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "BUS");
#elif defined(__SANITIZE_THREAD__)
  EXPECT_EXIT(
      read_a_cut_mapping_that_is_not_followed(),
      [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "");
#else
  EXPECT_EXIT(read_a_cut_mapping_that_is_not_followed(), ::testing::KilledBySignal(SIGBUS), "");
#endif
}

// What SIGBUS does in a program before its first mapping, and what a
// signal that a process sends is to do then.
enum class Before { Default, Ignored, Handled, Blocked };

std::atomic<int> handled_signals{0};
std::atomic<int> handled_code{1};

void count_signal(int, siginfo_t* info, void*) {
  handled_signals.fetch_add(1);
  handled_code.store(info->si_code);
}

// With SIGBUS as `before` describes it, maps a file and sends the program
// SIGBUS (as `kill` does), then cuts the file and reads the mapping on this
// thread and on one started afterwards. Exits with 0 when the signal had
// what it had without the guard and the guard still holds; the default
// action ends the program at the signal.
void send_the_signal_then_cut(Before before) {
  if (before == Before::Ignored || before == Before::Handled) {
    struct sigaction action {};
    ::sigemptyset(&action.sa_mask);
    if (before == Before::Ignored) {
      action.sa_handler = SIG_IGN;
    } else {
      action.sa_sigaction = count_signal;
      action.sa_flags = SA_SIGINFO;
    }
    if (::sigaction(SIGBUS, &action, nullptr) != 0) ::_exit(3);
  }
  if (before == Before::Blocked) {
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, SIGBUS);
    if (::pthread_sigmask(SIG_BLOCK, &only, nullptr) != 0) ::_exit(3);
  }
  auto file = create_anonymous_file(system_temp_dir(), "velmora-mapped-file-test");
  if (!file || !write_all(file->get(), file_text())) ::_exit(3);
  struct stat before_status {};
  if (::fstat(file->get(), &before_status) != 0) ::_exit(3);
  std::optional<MappedFile> mapped = MappedFile::map(file->get(), before_status, false);
  if (!mapped) ::_exit(4);
  if (::kill(::getpid(), SIGBUS) != 0) ::_exit(5);
  // The default action ends the program before the call returns.
  if (before == Before::Default) ::_exit(10);
  if (before == Before::Handled && (handled_signals.load() != 1 || handled_code.load() > 0)) ::_exit(6);
  if (::ftruncate(file->get(), 0) != 0) ::_exit(7);
  std::string read;
  std::thread reader([&] { read = read_all(mapped->bytes()); });
  reader.join();
  if (read != std::string(file_text().size(), '\0') || read_all(mapped->bytes()) != read) ::_exit(8);
  const auto checked = mapped->check_unchanged();
  if (checked || checked.error().code != ESTALE) ::_exit(9);
  ::_exit(0);
}

// A SIGBUS that a process sends is no fault of a mapping: the program has
// it as it would without the guard, which stays in place for the faults of
// its mappings afterwards. Where the action was the default, the program
// ends by the signal (a sanitizer's handler reports it instead).
TEST(MappedFile, ASignalThatAProcessSendsHasWhatItHadWithoutTheGuard) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(send_the_signal_then_cut(Before::Ignored), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(send_the_signal_then_cut(Before::Handled), ::testing::ExitedWithCode(0), "");
  // A program started with the signal blocked never had it; its mappings
  // are guarded all the same.
  EXPECT_EXIT(send_the_signal_then_cut(Before::Blocked), ::testing::ExitedWithCode(0), "");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  EXPECT_EXIT(
      send_the_signal_then_cut(Before::Default),
      [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "");
#else
  EXPECT_EXIT(send_the_signal_then_cut(Before::Default), ::testing::KilledBySignal(SIGBUS), "");
#endif
}

// Whether SIGBUS is blocked on the calling thread.
bool bus_signal_blocked() {
  sigset_t mask;
  return ::pthread_sigmask(SIG_SETMASK, nullptr, &mask) != 0 || ::sigismember(&mask, SIGBUS) == 1;
}

// In a program started with SIGBUS blocked, the process's helper threads,
// which read mappings, have it unblocked, as has the thread that started
// them, before any file is mapped. Two items are produced on two threads,
// each waiting for the other, and tell whether the signal is blocked there.
void start_the_helpers_with_the_signal_blocked() {
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, SIGBUS);
  if (::pthread_sigmask(SIG_BLOCK, &only, nullptr) != 0) ::_exit(3);
  HelperPool& pool = HelperPool::process();
  if (pool.helpers() == 0) ::_exit(0);  // one processor: no helpers
  std::mutex mutex;
  std::condition_variable entered;
  std::set<std::thread::id> threads;
  bool blocked = false;
  produce_in_order(
      pool, 2, 2, 2,
      [&](std::size_t) {
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        entered.notify_all();
        entered.wait(lock, [&] { return threads.size() == 2; });
        return bus_signal_blocked();
      },
      [&](std::size_t, bool here) {
        blocked = blocked || here;
        return true;
      });
  ::_exit(blocked || bus_signal_blocked() ? 4 : 0);
}

TEST(MappedFile, TheHelperThreadsStartWithTheFaultSignalUnblocked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_the_helpers_with_the_signal_blocked(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::platform
