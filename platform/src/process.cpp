#include "velmora/platform/process.hpp"

#include "velmora/platform/interrupts.hpp"
#include "velmora/platform/unique_fd.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <vector>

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
  std::array<char, 65536> buffer;
  int open = 2;
  while (open > 0) {
    if (interrupted()) return std::unexpected(IoError::from_errno(EINTR));
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IoError::from_errno(errno));
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return std::unexpected(IoError::from_errno(errno));
      }
      if (n == 0) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open;
        continue;
      }
      targets[i]->append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  return {};
}

std::expected<ExitStatus, IoError> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(IoError::from_errno(errno));
  }
  if (WIFSIGNALED(status)) return ExitStatus{128u + static_cast<std::uint32_t>(WTERMSIG(status))};
  return ExitStatus{static_cast<std::uint32_t>(WEXITSTATUS(status))};
}

// Ends the child of an interrupted program: SIGTERM, then SIGKILL when it
// has not ended within the grace time; always reaped.
void end_child(pid_t pid) {
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kEndingGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) return;
    ::poll(nullptr, 0, 10);
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::expected<ProcessOutput, IoError> run_process(std::string_view program, std::span<const std::string> args) {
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

  ProcessOutput output;
  auto drained = drain(out.read.get(), err.read.get(), output.standard_output, output.standard_error);
  out.read.reset();
  err.read.reset();
  if (!drained && drained.error().interrupted()) {
    end_child(pid);
    return std::unexpected(drained.error());
  }
  auto status = wait_for(pid);  // always reaped, also after a failed read
  if (!drained) return std::unexpected(drained.error());
  if (!status) return std::unexpected(status.error());
  // A child ended by the same interrupt (a terminal's Ctrl-C reaches both)
  // is no result either.
  if (interrupted()) return std::unexpected(IoError::from_errno(EINTR));
  output.status = *status;
  return output;
}

}  // namespace velmora::platform
