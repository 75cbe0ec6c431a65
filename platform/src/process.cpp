#include "velmora/platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/interrupts.hpp"
#include "velmora/platform/unique_fd.hpp"

extern char** environ;

namespace velmora::platform {

std::string ExitStatus::text() const {
  if (code & 0x8000'0000u) return fmt::format("exit code: 0x{:x}", code);
  return fmt::format("exit code: {}", code);
}

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::expected<void, IoError> open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno(errno));
  pipe.read.reset(fds[0]);
  pipe.write.reset(fds[1]);
  return {};
}

// The spawn attributes and file actions, destroyed when they go out of scope.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// How long an interrupted child has to end after SIGTERM before SIGKILL.
constexpr auto kEndingGrace = std::chrono::seconds(3);

// Reads both pipes until each reports its end, whichever writes first, or
// until the program is interrupted, which fails with EINTR.
std::expected<void, IoError> drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  // The third descriptor wakes the wait when the program is interrupted
  // (poll skips it when there is none).
  std::array<pollfd, 3> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}, pollfd{interrupt_fd(), POLLIN, 0}};
  std::array<std::string*, 2> targets{&out, &err};
  // Large reads, from a buffer on the heap: a thread's stack may be small.
  constexpr std::size_t kBuffer = 65536;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
  int open = 2;
  while (open > 0) {
    if (interrupted()) return std::unexpected(IoError::from_errno(EINTR));
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer.get(), kBuffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return std::unexpected(IoError::from_errno(errno));
      }
      if (n == 0) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open;
        continue;
      }
      targets[i]->append(buffer.get(), static_cast<std::size_t>(n));
    }
  }
  return {};
}

// A started child: its process id and, where the system gives one, a
// descriptor that becomes readable when the child ends. Without one the
// waits look again every few milliseconds.
struct Child {
  pid_t pid = -1;
  UniqueFd ended;
};

// A descriptor that becomes readable when the child `pid` ends, or none
// (-1) where the system has no such descriptors. Made by the system call,
// as the C library's declaration of it is not usable from C++ everywhere.
UniqueFd open_pidfd(pid_t pid) { return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))); }

using Clock = std::chrono::steady_clock;

constexpr auto kLookAgain = std::chrono::milliseconds(10);

enum class Awaited { Ended, Interrupted, TimedOut };

// Waits until the child ends and reaps it (its raw status in `status`),
// until the program is interrupted when `interruptible`, or until
// `deadline` when there is one; the child is not touched.
std::expected<Awaited, IoError> await_child(const Child& child, int& status, bool interruptible,
                                            std::optional<Clock::time_point> deadline) {
  for (;;) {
    const pid_t ended = ::waitpid(child.pid, &status, WNOHANG);
    if (ended == child.pid) return Awaited::Ended;
    if (ended < 0 && errno != EINTR) return std::unexpected(IoError::from_errno(errno));
    if (interruptible && interrupted()) return Awaited::Interrupted;
    auto wait = Clock::duration::max();
    if (deadline) {
      const auto now = Clock::now();
      if (now >= *deadline) return Awaited::TimedOut;
      wait = *deadline - now;
    }
    if (child.ended.get() < 0) wait = std::min<Clock::duration>(wait, kLookAgain);
    int timeout = -1;
    if (wait != Clock::duration::max()) {
      timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    }
    // Either descriptor may be missing (-1): poll skips it.
    std::array<pollfd, 2> fds{pollfd{child.ended.get(), POLLIN, 0},
                              pollfd{interruptible ? interrupt_fd() : -1, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
      return std::unexpected(IoError::from_errno(errno));
    }
  }
}

ExitStatus exit_status(int status) {
  if (WIFSIGNALED(status)) return ExitStatus{128u + static_cast<std::uint32_t>(WTERMSIG(status))};
  return ExitStatus{static_cast<std::uint32_t>(WEXITSTATUS(status))};
}

// Ends the child of an interrupted program: SIGTERM, then SIGKILL when it
// has not ended within the grace time; always reaped.
void end_child(const Child& child) {
  ::kill(child.pid, SIGTERM);
  int status = 0;
  auto awaited = await_child(child, status, false, Clock::now() + kEndingGrace);
  if (!awaited || *awaited == Awaited::Ended) return;
  ::kill(child.pid, SIGKILL);
  while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Waits for the child's end and reaps it. When the program is interrupted
// meanwhile the child is ended first, and this fails with EINTR.
std::expected<ExitStatus, IoError> wait_for(const Child& child) {
  int status = 0;
  auto awaited = await_child(child, status, true, std::nullopt);
  if (!awaited) return std::unexpected(awaited.error());
  if (*awaited == Awaited::Interrupted) {
    end_child(child);
    return std::unexpected(IoError::from_errno(EINTR));
  }
  return exit_status(status);
}

}  // namespace

std::expected<ProcessOutput, IoError> run_process(std::string_view program, std::span<const std::string> args,
                                                  std::span<const int> inherited) {
  if (program.empty()) return std::unexpected(IoError::from_errno(ENOENT));
  std::string name(program);
  if (name.find('\0') != std::string::npos) return std::unexpected(IoError::from_errno(EINVAL));
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(name.data());
  std::vector<std::string> copies(args.begin(), args.end());
  for (std::string& arg : copies) {
    if (arg.find('\0') != std::string::npos) return std::unexpected(IoError::from_errno(EINVAL));
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  Pipe out, err;
  if (auto opened = open_pipe(out); !opened) return std::unexpected(opened.error());
  if (auto opened = open_pipe(err); !opened) return std::unexpected(opened.error());

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), 2);
  // A descriptor duplicated onto itself loses its close-on-exec flag.
  for (const int fd : inherited) posix_spawn_file_actions_adddup2(&setup.actions, fd, fd);
  // The program ignores SIGPIPE for its own output; the child gets the
  // default back, and an empty signal mask.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&setup.attributes, &empty);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // The child is ended and reaped before an interrupted program ends; no
  // child is started once it is interrupted.
  const InterruptDeferral while_the_child_runs;
  if (interrupted()) return std::unexpected(IoError::from_errno(EINTR));
  pid_t pid = 0;
  int started = ::posix_spawnp(&pid, name.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (started != 0) return std::unexpected(IoError::from_errno(started));
  out.write.reset();
  err.write.reset();
  // The child stays unreaped until `wait_for` or `end_child`, so its id
  // names it all along.
  const Child child{pid, open_pidfd(pid)};

  ProcessOutput output;
  auto drained = drain(out.read.get(), err.read.get(), output.standard_output, output.standard_error);
  out.read.reset();
  err.read.reset();
  if (!drained && drained.error().interrupted()) {
    end_child(child);
    return std::unexpected(drained.error());
  }
  auto status = wait_for(child);  // always reaped, also after a failed read
  if (!drained) return std::unexpected(drained.error());
  if (!status) return std::unexpected(status.error());
  // A child ended by the same interrupt (a terminal's Ctrl-C reaches both)
  // is no result either.
  if (interrupted()) return std::unexpected(IoError::from_errno(EINTR));
  output.status = *status;
  return output;
}

std::expected<std::string, IoError> inherited_descriptor_path(int fd) {
  struct stat open {};
  if (::fstat(fd, &open) != 0) return std::unexpected(IoError::from_errno(errno));
  std::string path = fmt::format("/proc/self/fd/{}", fd);
  struct stat named {};
  if (::stat(path.c_str(), &named) == 0 && same_file(named, open)) return path;
  const UniqueFd proc(::open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC));
  const bool process_files = proc.get() >= 0 && on_process_file_system(proc.get());
  return std::unexpected(IoError{0, fmt::format("'{}' does not lead to descriptor {}{}", path, fd,
                                                process_files ? "" : ": /proc is not the process file system")});
}

}  // namespace velmora::platform
