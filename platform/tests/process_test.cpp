#include "velmora/platform/process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::platform {
namespace {

ProcessOutput run_ok(std::string_view program, std::vector<std::string> args) {
  auto result = run_process(program, args);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().text);
  return result ? std::move(*result) : ProcessOutput{};
}

TEST(ExitStatus, TextIsDecimalOrHexadecimalWithBit31) {
  EXPECT_EQ(ExitStatus{0}.text(), "exit code: 0");
  EXPECT_EQ(ExitStatus{1}.text(), "exit code: 1");
  EXPECT_EQ(ExitStatus{137}.text(), "exit code: 137");
  EXPECT_EQ(ExitStatus{0x7fffffffu}.text(), "exit code: 2147483647");
  EXPECT_EQ(ExitStatus{0x80000000u}.text(), "exit code: 0x80000000");
  EXPECT_EQ(ExitStatus{0xc0000135u}.text(), "exit code: 0xc0000135");
  EXPECT_TRUE(ExitStatus{0}.success());
  EXPECT_FALSE(ExitStatus{3}.success());
}

TEST(RunProcess, ArgumentsReachTheProgramUnchanged) {
  std::vector<std::string> args{"-c",         "for a in \"$@\"; do printf '[%s]' \"$a\"; done",
                                "sh",         "two words",
                                "\"quoted\"", "'single'",
                                "",           "$HOME",
                                "a;b|c",      "*"};
  auto out = run_ok("sh", args);
  EXPECT_EQ(out.standard_output, "[two words][\"quoted\"]['single'][][$HOME][a;b|c][*]");
  EXPECT_EQ(out.standard_error, "");
  EXPECT_EQ(out.status, ExitStatus{0});
}

TEST(RunProcess, ExitCodesAreResults) {
  for (int code : {0, 1, 3, 255}) {
    auto out = run_ok("sh", {"-c", "exit " + std::to_string(code)});
    EXPECT_EQ(out.status.code, static_cast<std::uint32_t>(code));
    EXPECT_EQ(out.standard_output, "");
    EXPECT_EQ(out.standard_error, "");
  }
}

TEST(RunProcess, ChildEndedBySignalReports128PlusSignal) {
  auto killed = run_ok("sh", {"-c", "printf partial; kill -KILL $$"});
  EXPECT_EQ(killed.status.code, 128u + SIGKILL);
  EXPECT_EQ(killed.standard_output, "partial");
  auto terminated = run_ok("sh", {"-c", "kill -TERM $$"});
  EXPECT_EQ(terminated.status.code, 128u + SIGTERM);
}

TEST(RunProcess, BothPipesAreDrainedTogether) {
  // Four megabytes on each stream, interleaved: a reader of one pipe at a
  // time would stall the child once the other pipe's buffer is full.
  std::string script =
      "import sys\n"
      "for i in range(64):\n"
      "    sys.stdout.buffer.write(bytes([65 + i % 26]) * 65536); sys.stdout.flush()\n"
      "    sys.stderr.buffer.write(bytes([97 + i % 26]) * 65536); sys.stderr.flush()\n";
  auto out = run_ok("python3", {"-c", script});
  EXPECT_EQ(out.status.code, 0u);
  ASSERT_EQ(out.standard_output.size(), 64u * 65536);
  ASSERT_EQ(out.standard_error.size(), 64u * 65536);
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(out.standard_output[i * 65536], static_cast<char>('A' + i % 26));
    EXPECT_EQ(out.standard_error[i * 65536 + 65535], static_cast<char>('a' + i % 26));
  }
  // Standard error alone, then standard output after the child closed it.
  auto err_first = run_ok("sh", {"-c", "head -c 3000000 /dev/zero >&2; exec 2>&-; head -c 5 /dev/zero"});
  EXPECT_EQ(err_first.standard_error.size(), 3000000u);
  EXPECT_EQ(err_first.standard_output.size(), 5u);
}

TEST(RunProcess, StandardInputIsEmpty) {
  auto out = run_ok("sh", {"-c", "cat; echo \"end $?\""});
  EXPECT_EQ(out.standard_output, "end 0\n");
}

TEST(RunProcess, ChildGetsDefaultSignalDisposition) {
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  auto out = run_ok("grep", {"^SigIgn:", "/proc/self/status"});
  std::signal(SIGPIPE, previous);
  ASSERT_EQ(out.status.code, 0u);
  std::string mask = out.standard_output.substr(out.standard_output.find_first_not_of(" \t", 7));
  unsigned long long ignored = std::stoull(mask, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << out.standard_output;
}

TEST(RunProcess, StartFailuresAreErrors) {
  struct Case {
    std::string program;
    int code;
  };
  std::string folder = ::testing::TempDir();
  std::string plain = folder + "velmora-process-plain-file";
  std::string garbage = folder + "velmora-process-not-a-program";
  std::FILE* f = std::fopen(plain.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ::chmod(plain.c_str(), 0644);
  f = std::fopen(garbage.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("\x7f\x01\x02 not a program", f);
  std::fclose(f);
  ::chmod(garbage.c_str(), 0755);
  for (const Case& c : std::vector<Case>{{"", ENOENT},
                                         {"velmora-no-such-program-here", ENOENT},
                                         {"/nonexistent/folder/program", ENOENT},
                                         {plain, EACCES},
                                         {garbage, ENOEXEC},
                                         {"/", EACCES}}) {
    auto result = run_process(c.program, std::vector<std::string>{});
    ASSERT_FALSE(result.has_value()) << c.program;
    EXPECT_EQ(result.error().code, c.code) << c.program;
    EXPECT_FALSE(result.error().text.empty());
  }
  std::remove(plain.c_str());
  std::remove(garbage.c_str());
}

TEST(RunProcess, ProgramByPathOrByName) {
  auto by_path = run_ok("/bin/sh", {"-c", "echo path"});
  EXPECT_EQ(by_path.standard_output, "path\n");
  auto by_name = run_ok("echo", {"-n", "name"});
  EXPECT_EQ(by_name.standard_output, "name");
}

TEST(RunProcess, GivenDescriptorsStayOpenInTheChildUnderTheirNumbers) {
  auto folder = TempDir::create("velmora-process-test");
  ASSERT_TRUE(folder);
  // Two descriptors of a folder, closed on exec as the program opens them;
  // the child reaches the folder through the one given, by its number.
  const UniqueFd given(::open(folder->path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const UniqueFd other(::open(folder->path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(given.get(), 0);
  ASSERT_GE(other.get(), 0);
  const std::vector<int> inherited{given.get()};
  auto path = inherited_descriptor_path(given.get());
  ASSERT_TRUE(path) << path.error().text;
  EXPECT_EQ(*path, fmt::format("/proc/self/fd/{}", given.get()));
  const std::vector<std::string> args{"-c",
                                      fmt::format("touch {}/made && test ! -e /proc/self/fd/{}", *path, other.get())};
  auto run = run_process("sh", args, inherited);
  ASSERT_TRUE(run) << run.error().text;
  EXPECT_EQ(run->standard_error, "");
  EXPECT_EQ(run->status.code, 0u) << "the other descriptor is open in the child";
  EXPECT_TRUE(std::filesystem::exists(folder->path() / "made"));
  EXPECT_NE(::fcntl(given.get(), F_GETFD) & FD_CLOEXEC, 0) << "the program's descriptor is still closed on exec";
}

}  // namespace
}  // namespace velmora::platform
