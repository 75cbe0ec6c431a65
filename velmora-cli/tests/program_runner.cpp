/*
 * Starts the velmora program as a child process for tests and collects what it writes. run_program
 * fills a ScratchDir with the run's files and hands it to run_program_in, which spawns the program
 * there through posix_spawn (directly, through env, or behind a launcher) with pipes on its three
 * standard streams. One poll loop feeds the input and drains both outputs under a sixty-second
 * limit, and then the exit status is collected. ExecVectors owns the argument and environment
 * strings that the spawn call points into, so it must outlive that call.
 */
#include "program_runner.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "velmora/platform/process.hpp"

namespace velmora::cli::testing {
namespace {

constexpr auto kTimeLimit = std::chrono::seconds(60);

// The thrown error carries the current errno, so a caller that sets errno first chooses the code
// reported.
[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// The posix_spawn functions return an error number rather than set errno: a positive rc is copied
// into errno before failing, while a negative one keeps errno as the call left it.
void check(int rc, const char* what) {
  if (rc != 0) {
    errno = rc > 0 ? rc : errno;
    fail(what);
  }
}

// Both ends are close-on-exec, so the child keeps only the ends duplicated onto 0, 1 and 2; the
// parent must close the rest through close_fd.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe2");
    read = fds[0];
    write = fds[1];
  }
};

// Resetting to -1 makes a second close harmless, and poll skips negative descriptors, so a closed
// stream drops out of the loop.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ScratchDir::ScratchDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR falls back to /tmp as an unset one does; mkdtemp fills in the X's in place, so
  // the pattern becomes the created path.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-program-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& content) const {
  std::ofstream file(path_ + "/" + name, std::ios::binary);
  file << content;
  if (!file) throw std::runtime_error("cannot write " + name);
}

std::string program_path() { return std::string(VELMORA_BINARY_DIR) + "/velmora-cli/velmora"; }

ExecVectors::ExecVectors(std::vector<std::string> args, const std::string& dir, const std::vector<std::string>& env)
    : args_(std::move(args)), env_{"PATH=/usr/bin:/bin", "HOME=" + dir, "LC_ALL=C"} {
  env_.insert(env_.end(), env.begin(), env.end());
  // Pointers are taken only after every insert, since a later insert could move the strings they
  // point into.
  for (std::string& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  for (std::string& e : env_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

std::vector<std::string> program_args(const std::vector<std::string>& args) {
  std::vector<std::string> all{program_path()};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string case_file(const std::string& name) { return read_file(std::string(VELMORA_TEST_DIR) + "/cases/" + name); }

ProgramResult run_program(const ProgramRun& run) {
  ScratchDir dir;
  for (const auto& [name, content] : run.files) dir.write(name, content);
  return run_program_in(run, dir.path());
}

ProgramResult run_program_in(const ProgramRun& run, const std::string& dir) {
  // The test writes to a program that may have stopped reading.
  ::signal(SIGPIPE, SIG_IGN);

  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  check(posix_spawn_file_actions_init(&actions), "file actions");
  check(posix_spawn_file_actions_adddup2(&actions, in.read, 0), "stdin");
  if (run.stdout_to == StdoutTo::full_device) {
    check(posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0), "stdout");
  } else {
    check(posix_spawn_file_actions_adddup2(&actions, out.write, 1), "stdout");
  }
  if (run.stderr_to_full_device) {
    check(posix_spawn_file_actions_addopen(&actions, 2, "/dev/full", O_WRONLY, 0), "stderr");
  } else {
    check(posix_spawn_file_actions_adddup2(&actions, err.write, 2), "stderr");
  }
  // File actions run in the order added, so a relative redirect path such as
  // "registry/catalog.json" opens inside dir.
  check(posix_spawn_file_actions_addchdir_np(&actions, dir.c_str()), "chdir");
  for (const Redirect& r : run.redirects) {
    if (r.path.empty()) {
      check(posix_spawn_file_actions_addclose(&actions, r.fd), "close");
    } else {
      const int flags = O_WRONLY | O_CREAT | (r.append ? O_APPEND : O_TRUNC);
      check(posix_spawn_file_actions_addopen(&actions, r.fd, r.path.c_str(), flags, 0644), "redirect");
    }
  }

  // The program starts with SIGPIPE at its default, as from a shell.
  posix_spawnattr_t attr;
  check(posix_spawnattr_init(&attr), "spawn attributes");
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  check(posix_spawnattr_setsigdefault(&attr, &defaults), "signal defaults");
  check(posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF), "spawn flags");

  // Ignored signals are set by env, which then starts the program; a
  // launcher starts either.
  std::vector<std::string> argv_text = run.launcher;
  if (!run.ignored_signals.empty()) argv_text.push_back("/usr/bin/env");
  for (const std::string& signal : run.ignored_signals) argv_text.push_back("--ignore-signal=" + signal);
  argv_text.push_back(program_path());
  argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
  // posix_spawn does not search PATH, so this first word (launcher, env or the program) must be a
  // full path.
  const std::string program = argv_text.front();
  std::vector<std::string> env_text;
  for (const auto& [name, value] : run.env) env_text.push_back(name + "=" + value);
  const ExecVectors exec(std::move(argv_text), dir, env_text);

  // With the read end gone before the spawn, the child's output pipe has no reader and its writes
  // fail.
  if (run.stdout_to == StdoutTo::closed_pipe) close_fd(out.read);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attr, exec.argv(), exec.envp());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent drops the child's ends, so reads see end of file once the child closes its own.
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  if (spawned != 0) {
    close_fd(in.write);
    close_fd(out.read);
    close_fd(err.read);
    check(spawned, "posix_spawn");
  }

  ProgramResult result;
  std::string_view pending = run.input;
  // With no input the program sees end of file at once.
  if (pending.empty()) close_fd(in.write);
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  while (in.write >= 0 || out.read >= 0 || err.read >= 0) {
    pollfd fds[3] = {{in.write, POLLOUT, 0}, {out.read, POLLIN, 0}, {err.read, POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Past the deadline the child is killed and the loop ends with what was read; the status then
    // comes out as 128 + 9 = 137.
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      fail("poll");
    }
    // POLLERR counts here too: once the reader is gone, the write fails and input is closed.
    if (fds[0].revents != 0) {
      const ssize_t n = ::write(in.write, pending.data(), pending.size());
      if (n < 0) {
        close_fd(in.write);  // the program closed its standard input
      } else {
        pending.remove_prefix(static_cast<std::size_t>(n));
        if (pending.empty()) close_fd(in.write);
      }
    }
    for (auto [index, fd, text] : {std::tuple{1, &out.read, &result.out}, std::tuple{2, &err.read, &result.err}}) {
      if (fds[index].revents == 0) continue;
      char buffer[65536];
      const ssize_t n = ::read(*fd, buffer, sizeof buffer);
      // Zero is end of file; an error also ends that stream.
      if (n <= 0) {
        close_fd(*fd);
      } else {
        text->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  close_fd(in.write);
  close_fd(out.read);
  close_fd(err.read);

  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  // A death by signal is reported as a shell does: 128 plus the signal number.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

std::optional<std::vector<std::string>> launcher_without_process_files(const std::string& replace_proc) {
  // The sanitizer's runtime in the program reads /proc itself.
  if (kUnderSanitizer) return std::nullopt;
  // Running /bin/true in a private mount namespace checks that unshare works here before it is
  // offered as a launcher.
  const std::vector<std::string> probe{"--mount", "--propagation", "private", "--", "/bin/true"};
  auto can = platform::run_process("/usr/bin/unshare", probe);
  if (!can || !can->status.success()) return std::nullopt;
  // The script runs replace_proc, exits 125 if it fails, then runs the program and its arguments
  // as "$0" "$@", lists /proc to standard error and exits with the program's status.
  return std::vector<std::string>{
      "/usr/bin/unshare",
      "--mount",
      "--propagation",
      "private",
      "--",
      "/bin/sh",
      "-c",
      replace_proc + R"( || exit 125; "$0" "$@"; status=$?; ls -A /proc >&2; exit $status)"};
}

void expect_case(const ProgramCase& c) {
  SCOPED_TRACE(c.name);
  const ProgramResult result = run_program(c.run);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.status, c.status);
}

}  // namespace velmora::cli::testing
