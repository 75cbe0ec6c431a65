// SIGINT, SIGTERM and SIGHUP once handled: the process ends by the signal
// at once when nothing is to be undone, and only when the last deferral
// ends otherwise; a running child is ended and reaped first. Each case runs
// in a process of its own (a death test), as it ends by the signal.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "velmora/platform/interrupts.hpp"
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

TEST(Interrupts, ARunningChildIsEndedAndReapedBeforeTheProcessEnds) {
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

}  // namespace
}  // namespace velmora::platform
