#pragma once
// Runs the built velmora program as a child process with given arguments,
// standard input, files and environment, and collects what it printed and
// its exit status.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::cli::testing {

/// Whether the program and the tests are built with a sanitizer, whose
/// runtime handles fault signals, keeps freed memory, needs larger stacks
/// and reads /proc itself.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif

/// Where the program's standard output goes.
enum class StdoutTo {
  pipe,         ///< a pipe that the test reads to the end
  closed_pipe,  ///< a pipe whose reading end is already closed
  full_device,  ///< /dev/full: every write fails for lack of space
};

/// A folder of its own for one run, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();

  const std::string& path() const { return path_; }
  /// Writes `content` to the file `name` inside the folder.
  void write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

/// A descriptor the program starts with in place of what the runner gives
/// it, as a shell's redirection gives it.
struct Redirect {
  int fd = -1;
  std::string path;     ///< opened for writing, made when missing; empty: the descriptor is closed
  bool append = false;  ///< written at the end as with ">>", else emptied first as with ">"
};

struct ProgramRun {
  std::vector<std::string> args;                         ///< without the program's name
  std::string input;                                     ///< standard input, closed after it
  std::map<std::string, std::string> files;              ///< created in the working folder
  std::vector<std::pair<std::string, std::string>> env;  ///< added to a small fixed environment
  StdoutTo stdout_to = StdoutTo::pipe;
  bool stderr_to_full_device = false;
  std::vector<Redirect> redirects;  ///< applied last, paths relative to the working folder
  /// Signals (by name, as "CHLD") that the program starts with ignored, as
  /// a parent that ignores them leaves them across exec.
  std::vector<std::string> ignored_signals;
  /// A command (its path first) that starts the program in the runner's
  /// place, given the program's path and arguments after its own; none
  /// when empty.
  std::vector<std::string> launcher = {};
};

struct ProgramResult {
  std::string out;
  std::string err;
  int status = -1;  ///< the exit status; 128 + the signal for a killed program
};

/// One row of a case table: a run and everything it must print, whole.
struct ProgramCase {
  std::string name;
  ProgramRun run;
  std::string out;
  std::string err;
  int status = 0;
};

/// Runs the case and compares standard output, standard error and status.
void expect_case(const ProgramCase& c);

/// Path of the built program.
std::string program_path();

/// The argument and environment vectors of a start of the program, as exec
/// takes them: `args` as given (the program's path first), and the
/// runner's small fixed environment for the folder `dir` with `env` added.
/// They point into the object, which neither moves nor is copied.
class ExecVectors {
 public:
  ExecVectors(std::vector<std::string> args, const std::string& dir, const std::vector<std::string>& env = {});
  ExecVectors(const ExecVectors&) = delete;
  ExecVectors& operator=(const ExecVectors&) = delete;

  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

/// The program's path followed by `args`.
std::vector<std::string> program_args(const std::vector<std::string>& args);

/// Runs the program in a fresh scratch folder holding `run.files`; kills it
/// after a minute.
ProgramResult run_program(const ProgramRun& run);

/// Runs the program in `dir` (for tests that look at the folder afterwards).
ProgramResult run_program_in(const ProgramRun& run, const std::string& dir);

/// A launcher (`ProgramRun::launcher`) that runs the program in a mount
/// namespace of its own, where the shell command `replace_proc` ("umount -l
/// /proc", say) has first made /proc something other than the process file
/// system, and afterwards lists on standard error the names that /proc then
/// holds, if any; the program's exit status stays its own. Nothing when no
/// mount namespace can be made here (the tests run without the privilege),
/// or when the program is built with a sanitizer, whose runtime needs /proc.
std::optional<std::vector<std::string>> launcher_without_process_files(const std::string& replace_proc);

/// The bytes of the file at `path`.
std::string read_file(const std::string& path);

/// The file `name` of the test cases folder.
std::string case_file(const std::string& name);

}  // namespace velmora::cli::testing
