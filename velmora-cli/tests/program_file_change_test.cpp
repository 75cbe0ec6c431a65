// A file cut to nothing while a command reads it: every command that reads a
// whole file, mapped or read, ends with status 1 and a line that names the
// file and says that it changed, never by a signal; cut once the command has
// closed it, having read it all, the command's output is that of a file left
// alone.
//
// The cut comes at a point of the program's own progress, never after a
// while: the test traces the program's system calls (ptrace) and cuts the
// file when one of them on the file ends, with the program held there, then
// lets it run on untraced.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "program_runner.hpp"

namespace velmora::cli::testing {
namespace {

namespace fs = std::filesystem;

// A catalog of `entries` entries, some 430 bytes each.
std::string catalog_text(int entries) {
  std::string text = R"({"specVersion": "1.0", "entries": [)";
  for (int i = 0; i < entries; ++i) {
    if (i > 0) text += ",\n";
    text += fmt::format(R"({{"identifier": "urn:x:entry:{0}", "displayName": "Entry {0}", "type": "application/json", )"
                        R"("data": {{"n": {0}, "text": "{1}"}}}})",
                        i, std::string(300, 'x'));
  }
  return text + "]}";
}

// Some 9.5 MB: checked as UTF-8 in pieces and read in runs on helper
// threads, below the 10 MiB that catalog add reads of a file.
const std::string& large_catalog() {
  static const std::string text = catalog_text(22000);
  return text;
}

// Some 430 KB, whose artifact set (some 6 MB) is quick to write and read.
const std::string& small_catalog() {
  static const std::string text = catalog_text(1000);
  return text;
}

// Where the file is cut: when a system call of the program on it ends.
enum class CutAt {
  Start,   // the program mapped the file or read its first bytes
  Middle,  // then gave back pages of the mapping it had read, or read again
  End,     // then closed its last descriptor of the file, the mapping gone,
           // or began its output, having read the file (one that it keeps)
};

const char* name_of(CutAt at) {
  switch (at) {
    case CutAt::Start:
      return "at the start";
    case CutAt::Middle:
      return "in the middle";
    case CutAt::End:
      return "at the end";
  }
  return "";
}

// What a run printed, to files, and how it ended.
struct TracedResult {
  std::string out;
  std::string err;
  int status = -1;       // 128 + the signal for a program ended by one
  bool cut = false;      // whether the moment came and the test acted
  bool refused = false;  // the system does not let the test trace the program
};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// The file that the descriptor `fd` of the thread `tid` names, or "".
std::string file_of(pid_t tid, long long fd) {
  if (fd < 0 || fd > INT_MAX) return "";
  std::error_code error;
  const fs::path target = fs::read_symlink(fmt::format("/proc/{}/fd/{}", tid, fd), error);
  return error ? "" : target.string();
}

// Whether the process `pid` holds a descriptor of `file` or maps it.
bool holds(pid_t pid, const std::string& file) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fmt::format("/proc/{}/fd", pid), error)) {
    std::error_code ignored;
    if (fs::read_symlink(entry.path(), ignored).string() == file) return true;
  }
  const std::string maps = read_file(fmt::format("/proc/{}/maps", pid));
  return maps.find(" " + file + "\n") != std::string::npos;
}

// Follows the traced program's system calls and tells when the moment to
// cut `file` has come.
class CutMoment {
 public:
  CutMoment(std::string file, pid_t pid, CutAt at) : file_(std::move(file)), pid_(pid), at_(at) {}

  // The system call `entry` of the thread `tid`, which has just ended with
  // `result`: whether the file is to be cut now.
  bool ended(pid_t tid, const __ptrace_syscall_info& entry, long long result) {
    const auto& args = entry.entry.args;
    const auto nr = static_cast<long>(entry.entry.nr);
    const bool on_file =
        (nr == SYS_read || nr == SYS_pread64) && result >= 0 && file_of(tid, static_cast<long long>(args[0])) == file_;
    const bool mapped = nr == SYS_mmap && result >= 0 && file_of(tid, static_cast<long long>(args[4])) == file_;
    if (mapped) mapping_ = {static_cast<std::uint64_t>(result), static_cast<std::uint64_t>(result) + args[1]};
    const bool released =
        nr == SYS_madvise && args[2] == MADV_DONTNEED && args[0] >= mapping_.first && args[0] < mapping_.second;
    if (!started_) {
      started_ = on_file || mapped;
      return at_ == CutAt::Start && started_;
    }
    if (at_ == CutAt::Middle) return on_file || released;
    const bool closed = nr == SYS_close && closing_[tid] && !holds(pid_, file_);
    const bool output = nr == SYS_write && args[0] == 1;
    return at_ == CutAt::End && (closed || output);
  }

  // The system call `entry` of the thread `tid` begins.
  void begins(pid_t tid, const __ptrace_syscall_info& entry) {
    closing_[tid] = entry.entry.nr == SYS_close && file_of(tid, static_cast<long long>(entry.entry.args[0])) == file_;
  }

 private:
  std::string file_;
  pid_t pid_;
  CutAt at_;
  bool started_ = false;
  std::pair<std::uint64_t, std::uint64_t> mapping_{0, 0};
  std::map<pid_t, bool> closing_;
};

// `result` completed with the wait status `status` of the program and what
// it wrote to the files `out` and `err`.
TracedResult finished(TracedResult& result, int status, const std::string& out, const std::string& err) {
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

// What the test does at the moment, and how the program starts.
struct Disturbance {
  bool send_bus_signal = false;  // send the program SIGBUS, the file left alone
  bool bus_signal_blocked = false;  // the program starts with SIGBUS blocked
};

// Runs the program with `args` in `dir`, standard output and error to files
// there, and cuts the file `name` in `dir` to nothing at the moment `at` (or
// does what `how` says); then the program runs on untraced. Without a moment
// the program runs untraced and the file is left alone.
TracedResult run_cutting(const std::vector<std::string>& args, const std::string& dir, const std::string& name,
                         std::optional<CutAt> at, Disturbance how = {}) {
  const std::string file = fs::canonical(dir).string() + "/" + name;
  const ExecVectors exec(program_args(args), dir);
  const std::string out_path = dir + "/run.out", err_path = dir + "/run.err";

  int go[2];
  if (::pipe2(go, O_CLOEXEC) != 0) fail("pipe2");
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec. The program starts
    // once the test traces it.
    char byte = 0;
    if (how.bus_signal_blocked) {
      sigset_t only;
      ::sigemptyset(&only);
      ::sigaddset(&only, SIGBUS);
      if (::sigprocmask(SIG_BLOCK, &only, nullptr) != 0) ::_exit(127);
    }
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (::read(go[0], &byte, 1) != 1 || null < 0 || out < 0 || err < 0 || ::dup2(null, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(dir.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(exec.argv()[0], exec.argv(), exec.envp());
    ::_exit(127);
  }
  ::close(go[0]);
  if (pid < 0) fail("fork");
  TracedResult result;
  int status = 0;
  if (!at) {
    if (::write(go[1], "x", 1) != 1) fail("write");
    ::close(go[1]);
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) fail("waitpid");
    }
    return finished(result, status, out_path, err_path);
  }
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL;
  if (::ptrace(PTRACE_SEIZE, pid, nullptr, options) != 0 || ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(go[1]);
    errno = error;
    if (error != EPERM) fail("ptrace");
    result.refused = true;
    return result;
  }

  CutMoment moment(file, pid, *at);
  std::set<pid_t> threads{pid};
  std::map<pid_t, __ptrace_syscall_info> entries;
  bool released = false;  // the program was let go
  for (;;) {
    const pid_t tid = ::waitpid(-1, &status, __WALL);
    if (tid < 0) {
      if (errno == EINTR) continue;
      fail("waitpid");
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      threads.erase(tid);
      if (tid == pid) break;
      continue;
    }
    threads.insert(tid);
    if (!released && tid == pid && WSTOPSIG(status) == SIGTRAP && (status >> 16) == PTRACE_EVENT_STOP) {
      // The first stop: the program may start.
      if (::write(go[1], "x", 1) != 1) fail("write");
      ::close(go[1]);
      released = true;
    }
    int deliver = 0;
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof info, &info) <= 0) fail("PTRACE_GET_SYSCALL_INFO");
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        entries[tid] = info;
        moment.begins(tid, info);
      } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && !result.cut && entries.contains(tid) &&
                 moment.ended(tid, entries[tid], info.exit.rval)) {
        if (how.send_bus_signal) {
          if (::kill(pid, SIGBUS) != 0) fail("kill");
        } else if (::truncate(file.c_str(), 0) != 0) {
          fail("truncate");
        }
        result.cut = true;
        // Every thread stops once more and is let go then.
        for (const pid_t other : threads) {
          if (other != tid) ::ptrace(PTRACE_INTERRUPT, other, nullptr, nullptr);
        }
      }
    } else if ((status >> 16) == 0) {
      deliver = WSTOPSIG(status);  // a signal for the program: it gets it
    }
    if (result.cut) {
      ::ptrace(PTRACE_DETACH, tid, nullptr, deliver);
    } else {
      ::ptrace(PTRACE_SYSCALL, tid, nullptr, deliver);
    }
  }
  if (!released) ::close(go[1]);
  return finished(result, status, out_path, err_path);
}

// A command that reads a whole file, and what it says when the file changed.
struct Command {
  std::string name;
  std::vector<std::string> args;  // the file's name last
  const std::string& (*content)();
  std::string failure;  // standard error; {file} is the file's absolute path
  // A mapping filled whole when it is made is read without a system call
  // that marks the middle.
  std::vector<CutAt> moments = {CutAt::Start, CutAt::Middle, CutAt::End};
};

// A command shows by its name in test names and failures.
void PrintTo(const Command& command, std::ostream* out) { *out << command.name; }

// The artifact set of the small catalog.
const std::string& artifact_set() {
  static const std::string set = [] {
    const ScratchDir dir;
    dir.write("catalog.json", small_catalog());
    const TracedResult packed = run_cutting({"oci", "pack", "catalog.json"}, dir.path(), "catalog.json", std::nullopt);
    if (packed.status != 0) throw std::runtime_error("oci pack failed: " + packed.err);
    return packed.out;
  }();
  return set;
}

const std::string kChanged = "the file changed while it was read";

const Command kCommands[] = {
    {"Format", {"format", "catalog.json"}, large_catalog, "failed to parse 'catalog.json': I/O error: " + kChanged},
    {"Validate", {"validate", "catalog.json"}, large_catalog, "failed to parse 'catalog.json': I/O error: " + kChanged},
    {"VerifyOffline",
     {"verify", "--offline", "catalog.json"},
     large_catalog,
     "failed to read 'catalog.json': " + kChanged},
    {"CatalogAdd",
     {"catalog", "add", "x", "catalog.json"},
     large_catalog,
     "error: cannot read file://{file}: " + kChanged},
    {"OciPack",
     {"oci", "pack", "catalog.json"},
     small_catalog,
     "failed to parse 'catalog.json': I/O error: " + kChanged},
    {"OciUnpack",
     {"oci", "unpack", "set.json"},
     artifact_set,
     "failed to read 'set.json': " + kChanged,
     {CutAt::Start, CutAt::End}},
};

class ProgramFileChange : public ::testing::TestWithParam<Command> {};

// Cut while it is read, the file gives the error line and status 1; cut
// once it is read, the output of the file left alone.
TEST_P(ProgramFileChange, AFileCutWhileItIsReadGivesAnErrorNeverASignal) {
  const Command& command = GetParam();
  const std::string& file = command.args.back();
  const ScratchDir alone;
  alone.write(file, command.content());
  const TracedResult whole = run_cutting(command.args, alone.path(), file, std::nullopt);
  EXPECT_EQ(whole.status, 0) << whole.err;
  for (const CutAt at : command.moments) {
    SCOPED_TRACE(fmt::format("cut {}", name_of(at)));
    const ScratchDir dir;
    dir.write(file, command.content());
    const TracedResult run = run_cutting(command.args, dir.path(), file, at);
    if (run.refused) GTEST_SKIP() << "this system does not let a test trace its child (ptrace)";
    ASSERT_TRUE(run.cut) << run.err;
    if (at == CutAt::End) {
      EXPECT_EQ(run.status, whole.status);
      EXPECT_TRUE(run.out == whole.out) << "the output differs from that of the file left alone";
      EXPECT_EQ(run.err, whole.err);
    } else {
      const std::string shown_file = fs::canonical(dir.path()).string() + "/" + file;
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, command.args[0] == "catalog" ? "Fetching catalog from catalog.json...\n" : "");
      EXPECT_EQ(run.err, fmt::format(fmt::runtime(command.failure), fmt::arg("file", shown_file)) + "\n");
    }
  }
}

// A program started with SIGBUS blocked (a signal mask passes through
// exec) still turns the fault of a cut file into the error line.
TEST_P(ProgramFileChange, AFileCutWhileItIsReadGivesAnErrorWithTheFaultSignalBlocked) {
  const Command& command = GetParam();
  const std::string& file = command.args.back();
  const ScratchDir dir;
  dir.write(file, command.content());
  const TracedResult run = run_cutting(command.args, dir.path(), file, CutAt::Start, {.bus_signal_blocked = true});
  if (run.refused) GTEST_SKIP() << "this system does not let a test trace its child (ptrace)";
  ASSERT_TRUE(run.cut) << run.err;
  const std::string shown_file = fs::canonical(dir.path()).string() + "/" + file;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, command.args[0] == "catalog" ? "Fetching catalog from catalog.json...\n" : "");
  EXPECT_EQ(run.err, fmt::format(fmt::runtime(command.failure), fmt::arg("file", shown_file)) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Commands, ProgramFileChange, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<Command>& info) { return info.param.name; });

// SIGBUS sent by another process while a file is mapped is no fault of the
// file: it ends the program, as it does where no file is mapped, with
// nothing written.
TEST(ProgramFileSignal, ASignalSentWhileAFileIsMappedEndsTheProgram) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"format", "catalog.json"}, std::vector<std::string>{"oci", "pack", "catalog.json"}}) {
    SCOPED_TRACE(args[0]);
    const ScratchDir dir;
    dir.write("catalog.json", small_catalog());
    const TracedResult run = run_cutting(args, dir.path(), "catalog.json", CutAt::Start, {.send_bus_signal = true});
    if (run.refused) GTEST_SKIP() << "this system does not let a test trace its child (ptrace)";
    ASSERT_TRUE(run.cut) << run.err;
    EXPECT_EQ(run.out, "");
    if (kUnderSanitizer) {
      // The sanitizer's own handler had the signal before the guard, and
      // reports it.
      EXPECT_NE(run.status, 0) << run.err;
    } else {
      EXPECT_EQ(run.status, 128 + SIGBUS);
      EXPECT_EQ(run.err, "");
    }
  }
}

}  // namespace
}  // namespace velmora::cli::testing
