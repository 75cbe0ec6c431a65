#include "velmora/platform/interrupts.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace velmora::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only lock-free atomics and plain descriptors: the handler reads and
// writes them. Every access is sequentially consistent, so that a deferral
// taken on one thread and a signal handled on another always see each
// other in one order or the other.
std::atomic<int> recorded{0};
std::atomic<int> deferrals{0};
std::atomic<int> wake_read{-1};
std::atomic<int> wake_write{-1};

static_assert(std::atomic<int>::is_always_lock_free);

void on_signal(int signal) {
  const int saved_errno = errno;
  int none = 0;
  recorded.compare_exchange_strong(none, signal);
  if (const int fd = wake_write.load(); fd >= 0) (void)::write(fd, "!", 1);
  if (deferrals.load() == 0) end_by_signal(recorded.load());
  errno = saved_errno;
}

}  // namespace

void end_by_signal(int signal) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);  // not reached: the default action ends the process
}

void handle_interrupts() {
  int fds[2];
  if (wake_write.load() >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wake_read.store(fds[0]);
  wake_write.store(fds[1]);
  for (const int signal : kSignals) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = &on_signal;
    sigemptyset(&action.sa_mask);
    for (const int other : kSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
}

int interrupt_signal() { return recorded.load(); }

int interrupt_fd() { return wake_read.load(); }

InterruptDeferral::InterruptDeferral() {
  if (deferrals.fetch_add(1) == 0 && recorded.load() != 0) {
    deferrals.fetch_sub(1);
    end_by_signal(recorded.load());
  }
}

InterruptDeferral::InterruptDeferral(InterruptDeferral&& other) noexcept
    : active_(std::exchange(other.active_, false)) {}

InterruptDeferral& InterruptDeferral::operator=(InterruptDeferral&& other) noexcept {
  if (this != &other) {
    end();
    active_ = std::exchange(other.active_, false);
  }
  return *this;
}

InterruptDeferral::~InterruptDeferral() { end(); }

void InterruptDeferral::end() noexcept {
  if (!std::exchange(active_, false)) return;
  if (deferrals.fetch_sub(1) == 1 && recorded.load() != 0) end_by_signal(recorded.load());
}

}  // namespace velmora::platform
