// SIGINT, SIGTERM and SIGHUP once handled: the process ends by the signal
// at once when nothing is to be undone, and only when the last deferral
// ends otherwise; a running child is ended and reaped first. Each case runs
// in a process of its own (a death test), as it ends by the signal.

#include "velmora/platform/interrupts.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/io.hpp"
#include "velmora/platform/process.hpp"

namespace velmora::platform {
namespace {

// Whether the interrupt descriptor can be read without waiting.
bool woken() {
  pollfd fd{interrupt_fd(), POLLIN, 0};
  return ::poll(&fd, 1, 0) == 1;
}

TEST(Interrupts, WithNothingToUndoTheSignalEndsTheProcessAtOnce) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          handle_interrupts();
          ::raise(signal);
          ::_exit(3);
        },
        ::testing::KilledBySignal(signal), "")
        << signal;
  }
}

TEST(Interrupts, ADeferralHoldsTheEndUntilTheLastOneEnds) {
  EXPECT_EXIT(
      {
        handle_interrupts();
        {
          InterruptDeferral outer;
          InterruptDeferral moved;
          {
            const InterruptDeferral inner(std::move(moved));
            ::raise(SIGTERM);
            if (!interrupted() || interrupt_signal() != SIGTERM || !woken()) ::_exit(3);
            // A later signal does not replace the first.
            ::raise(SIGINT);
            if (interrupt_signal() != SIGTERM) ::_exit(4);
          }
          // One deferral is still there: the process goes on.
          if (!interrupted()) ::_exit(5);
        }
        ::_exit(6);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  // After the signal, a first deferral ends the process before anything is made.
  EXPECT_EXIT(
      {
        handle_interrupts();
        {
          const InterruptDeferral holding;
          ::raise(SIGHUP);
        }
        ::_exit(3);
      },
      ::testing::KilledBySignal(SIGHUP), "");
}

TEST(Interrupts, ASignalThatWasIgnoredStaysIgnored) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);
        handle_interrupts();
        ::raise(SIGHUP);
        ::_exit(interrupted() ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Runs a child that writes its process id to `pid_file`, interrupts this
// process and then waits for a long time as the same process; ends this
// process with 3 or 4 when the run is not reported as interrupted.
void run_an_interrupting_child(const std::string& pid_file) {
  handle_interrupts();
  const InterruptDeferral outer;
  const std::vector<std::string> args{"-c", "echo $$ > '" + pid_file + "'; kill -TERM $PPID; exec sleep 600"};
  auto run = run_process("/bin/sh", args);
  if (run || run.error().code != EINTR) ::_exit(3);
  // No further child is started.
  auto again = run_process("/bin/true", std::vector<std::string>{});
  if (again || again.error().code != EINTR) ::_exit(4);
}

// ThreadSanitizer takes every signal first and hands it to the program's
// handler only at the calls it intercepts. A SIGTERM from another process
// was seen held back for good there: the handler never ran, nothing was
// pending in the kernel, and the wait in poll went on until the test's
// time ran out. The other builds run this test.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

TEST(Interrupts, ARunningChildIsEndedAndReapedBeforeTheProcessEnds) {
  if (kUnderThreadSanitizer) GTEST_SKIP() << "ThreadSanitizer may hold back a signal from another process";
  const std::string pid_file =
      (std::filesystem::temp_directory_path() / ("velmora-interrupt-" + std::to_string(::getpid()))).string();
  EXPECT_EXIT(run_an_interrupting_child(pid_file), ::testing::KilledBySignal(SIGTERM), "");
  std::ifstream in(pid_file);
  pid_t child = 0;
  in >> child;
  std::filesystem::remove(pid_file);
  ASSERT_GT(child, 0);
  const bool gone = ::kill(child, 0) != 0 && errno == ESRCH;
  EXPECT_TRUE(gone) << "the child still runs";
  if (!gone) ::kill(child, SIGKILL);
}

// Reads a file after the signal; ends with 3 when the read does not fail
// as an interrupted one.
void read_a_file_when_interrupted(const std::string& path) {
  handle_interrupts();
  const InterruptDeferral holding;
  ::raise(SIGINT);
  auto read = read_file(path);
  if (read || read.error().text != "the program was interrupted") ::_exit(3);
}

TEST(Interrupts, AReadGivesUpOnceTheProgramIsInterrupted) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("velmora-interrupt-read-" + std::to_string(::getpid()))).string();
  std::ofstream(path) << "bytes";
  EXPECT_EXIT(read_a_file_when_interrupted(path), ::testing::KilledBySignal(SIGINT), "");
  std::filesystem::remove(path);
}

// Whether the thread `tid` of this process waits in a read or a poll.
bool waits_to_read(pid_t tid) {
  std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;  // stays so for "running"
  call >> number;
#ifdef SYS_poll
  if (number == SYS_poll) return true;
#endif
  return number == SYS_read || number == SYS_ppoll;
}

void wait_until_waiting_to_read(pid_t tid) {
  while (!waits_to_read(tid)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Reads an empty pipe whose writer stays open. A helper signals the reader
// once it waits, and gives it a byte once it waits again after the signal,
// as a read that does not answer the signal would; ends with 3 when the
// read gets the byte, with 4 when it fails otherwise.
void read_an_empty_pipe_when_interrupted() {
  handle_interrupts();
  const InterruptDeferral holding;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) ::_exit(5);
  const pid_t reader = ::gettid();
  const pthread_t reader_thread = ::pthread_self();
  std::thread([=] {
    wait_until_waiting_to_read(reader);
    ::pthread_kill(reader_thread, SIGINT);
    while (!interrupted()) std::this_thread::yield();
    wait_until_waiting_to_read(reader);
    (void)::write(fds[1], "x", 1);
  }).detach();
  FdInputStream input(fds[0]);
  std::uint8_t byte = 0;
  const auto got = read_some(input, std::span<std::uint8_t>(&byte, 1));
  if (got) ::_exit(3);
  if (got.error().text != "the program was interrupted") ::_exit(4);
}

TEST(Interrupts, AReadThatWaitsForBytesWakesForTheSignal) {
  EXPECT_EXIT(read_an_empty_pipe_when_interrupted(), ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace velmora::platform
