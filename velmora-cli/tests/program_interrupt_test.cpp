// Ctrl-C, SIGTERM and SIGHUP while a command waits: oci push waiting for
// oras (also one that closed its output), pull and oci pull waiting for a
// download that stalls, pull reading a large local file, pull waiting for a
// reader of the FIFO it writes to. The program ends by the signal (status
// 128 + its number) and leaves nothing behind: no temporary layout folder, no
// hidden temporary file beside the target, no oras still running.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "catalog/registry_fixture.hpp"
#include "stored_registry.hpp"
#include "support/loopback_server.hpp"
#include "support/registry_server.hpp"

namespace velmora::cli::testing {
namespace {

namespace fs = std::filesystem;
using velmora::testing::LoopbackServer;

// A started program whose output goes to a pipe read once it has ended
// (what it prints is small).
struct Started {
  pid_t pid = -1;
  int output = -1;
};

Started start(const RegistryFolder& folder, const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  const pid_t pid = folder.start(args, env, fds[1]);
  ::close(fds[1]);
  return {pid, fds[0]};
}

// Waits for the program's end; returns everything it printed and its status
// (128 + the signal for a program ended by one).
ProgramResult finish(const Started& started) {
  int status = 0;
  while (::waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramResult result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(started.output, buffer, sizeof buffer)) > 0;) {
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(started.output);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Waits until `ready` holds, polling; fails the test (and stops the
// program) when the program ends first.
void wait_until(const Started& started, const std::function<bool()>& ready) {
  while (!ready()) {
    int status = 0;
    ASSERT_EQ(::waitpid(started.pid, &status, WNOHANG), 0) << "the program ended before it was ready";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The names in `folder`.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

TEST(ProgramInterrupt, OciPushRemovesItsLayoutAndEndsOras) {
  for (const int signal : kSignals) {
    SCOPED_TRACE(strsignal(signal));
    RegistryFolder folder;
    folder.put("catalog.json", catalog_json({R"({"identifier": "urn:x:a", "type": "text/plain", "data": 1})"}));
    fs::create_directory(folder.work() + "/tmp");
    const std::string ready = folder.work() + "/oras.pid";
    const Started started =
        start(folder, {"oci", "push", "catalog.json", "registry.example/team/catalog:v1"},
              {"TMPDIR=" + folder.work() + "/tmp", "VELMORA_ORAS_BIN=" + velmora::testing::standin_folder() + "/oras",
               fmt::format(R"(STANDIN_BEHAVIOUR={{"cp": {{"ready": "{}"}}}})", ready)});
    // oras runs and waits once it has written its process id.
    wait_until(started, [&] { return fs::exists(ready); });
    const pid_t oras = std::stoi(read_file(ready));
    EXPECT_FALSE(names_in(folder.work() + "/tmp").empty()) << "the layout folder exists while oras runs";

    ASSERT_EQ(::kill(started.pid, signal), 0);
    const ProgramResult result = finish(started);
    EXPECT_EQ(result.status, 128 + signal);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(names_in(folder.work() + "/tmp"), std::vector<std::string>{}) << "a layout folder was left behind";
    // oras was ended and reaped: its process id names no process.
    const bool oras_gone = ::kill(oras, 0) != 0 && errno == ESRCH;
    EXPECT_TRUE(oras_gone) << "oras is still running";
    if (!oras_gone) ::kill(oras, SIGKILL);
  }
}

// oras closes its standard output and error but runs on: the program
// answers the signal all the same. oras gets SIGTERM, and SIGKILL after a
// grace time when it goes on; the layout folder goes. Should the program
// not end oras, both wait for good and CTest's time limit fails the test.
TEST(ProgramInterrupt, OciPushEndsOrasThatClosedItsOutput) {
  struct Case {
    std::string name;
    std::string on_term;  // what oras does on SIGTERM: "exit" or "ignore"
  };
  for (const Case& c : std::vector<Case>{{"oras exits on SIGTERM", "exit"}, {"oras ignores SIGTERM", "ignore"}}) {
    SCOPED_TRACE(c.name);
    RegistryFolder folder;
    folder.put("catalog.json", catalog_json({R"({"identifier": "urn:x:a", "type": "text/plain", "data": 1})"}));
    fs::create_directory(folder.work() + "/tmp");
    const std::string ready = folder.work() + "/oras.pid";
    const std::string record = folder.work() + "/oras.record";
    const Started started = start(
        folder, {"oci", "push", "catalog.json", "registry.example/team/catalog:v1"},
        {"TMPDIR=" + folder.work() + "/tmp", "VELMORA_ORAS_BIN=" + velmora::testing::standin_folder() + "/oras",
         fmt::format(R"(STANDIN_BEHAVIOUR={{"cp": {{"ready": "{}", "closed": true, "term": "{}", "record": "{}"}}}})",
                     ready, c.on_term, record)});
    // oras writes its process id once the program has seen the end of its
    // output and waits for oras to end.
    wait_until(started, [&] { return fs::exists(ready); });
    const pid_t oras = std::stoi(read_file(ready));

    ASSERT_EQ(::kill(started.pid, SIGTERM), 0);
    const ProgramResult result = finish(started);
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(read_file(record), "TERM\n") << "oras got no SIGTERM";
    EXPECT_EQ(names_in(folder.work() + "/tmp"), std::vector<std::string>{}) << "a layout folder was left behind";
    const bool oras_gone = ::kill(oras, 0) != 0 && errno == ESRCH;
    EXPECT_TRUE(oras_gone) << "oras is still running";
    if (!oras_gone) ::kill(oras, SIGKILL);
  }
}

// One server for this test program, with a file whose body stalls after its
// first bytes for longer than any test runs.
LoopbackServer& stalling_server() {
  static std::unique_ptr<LoopbackServer> started = [] {
    auto s = LoopbackServer::start();
    if (!s) {
      ADD_FAILURE() << s.error();
      std::abort();
    }
    const fs::path site = (*s)->site_folder();
    std::ofstream(site / "stall.bin", std::ios::binary) << std::string(100000, 's');
    std::ofstream(site / "stall.bin.http") << "@stall-after 4096 600000\n";
    return std::move(*s);
  }();
  return *started;
}

TEST(ProgramInterrupt, PullRemovesItsTemporaryFile) {
  LoopbackServer& server = stalling_server();
  const std::string catalog =
      catalog_json({fmt::format(R"({{"identifier": "urn:x:stall", "type": "application/octet-stream", "url": "{}"}})",
                                server.https_url("/stall.bin"))});
  const std::vector<std::vector<std::string>> commands = {{"pull", "urn:x:stall", "-o", "out"},
                                                          {"oci", "pull", "urn:x:stall", "-o", "out"}};
  for (const std::vector<std::string>& command : commands) {
    for (const int signal : kSignals) {
      SCOPED_TRACE(fmt::format("{} {}", command[0], strsignal(signal)));
      RegistryFolder folder;
      fs::create_directory(folder.work() + "/out");
      if (command[0] == "pull") {
        StoredRegistry(folder.registry()).add("web", server.https_url("/cat.json"), catalog).write();
      } else {
        folder.put("catalog.json", catalog);
        ASSERT_EQ(folder.run({"oci", "export-layout", "catalog.json", "layout"}).status, 0);
        ASSERT_EQ(folder.run({"oci", "add", "layout", "layout"}).status, 0);
      }
      const Started started = start(folder, command, {"SSL_CERT_FILE=" + server.ca_file().string()});
      // The hidden temporary file beside the target exists once the body
      // arrives.
      wait_until(started, [&] { return !names_in(folder.work() + "/out").empty(); });

      ASSERT_EQ(::kill(started.pid, signal), 0);
      const ProgramResult result = finish(started);
      EXPECT_EQ(result.status, 128 + signal);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(names_in(folder.work() + "/out"), std::vector<std::string>{}) << "a temporary file was left behind";
    }
  }
}

// The size of the file in `folder` other than `kept`, once there is one; 0
// before and after.
std::uintmax_t temporary_size(const fs::path& folder, const std::string& kept) {
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().filename() == kept) continue;
    std::error_code gone;
    const std::uintmax_t size = fs::file_size(e.path(), gone);
    return gone ? 0 : size;
  }
  return 0;
}

TEST(ProgramInterrupt, PullFromALocalFileStopsAndRemovesItsTemporaryFile) {
  // Far more than any run reads: the file takes no room on disk, and the
  // pull cannot end before the signal reaches it.
  constexpr std::uintmax_t kHuge = std::uintmax_t{1} << 40;
  // A pull that goes on after the signal is stopped by the test once it
  // has written this much more.
  constexpr std::uintmax_t kRunOn = std::uintmax_t{256} << 20;
  for (const int signal : kSignals) {
    SCOPED_TRACE(strsignal(signal));
    RegistryFolder folder;
    fs::create_directory(folder.work() + "/out");
    folder.put("out/huge.bin", "old content");
    folder.put("huge.bin", "");
    fs::resize_file(folder.work() + "/huge.bin", kHuge);
    const std::string catalog =
        catalog_json({R"({"identifier": "urn:x:huge", "type": "application/octet-stream", "url": "huge.bin"})"});
    StoredRegistry(folder.registry()).add("local", folder.file_url("catalog.json"), catalog).write();

    const Started started = start(folder, {"pull", "urn:x:huge", "-o", "out/huge.bin"}, {});
    // Bytes of the file reach the temporary file beside the target: the
    // read is under way.
    wait_until(started, [&] { return temporary_size(folder.work() + "/out", "huge.bin") > 0; });
    const std::uintmax_t written = temporary_size(folder.work() + "/out", "huge.bin");

    ASSERT_EQ(::kill(started.pid, signal), 0);
    const auto running = [&] {
      siginfo_t ended{};
      return ::waitid(P_PID, started.pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0;
    };
    while (running()) {
      if (temporary_size(folder.work() + "/out", "huge.bin") > written + kRunOn) {
        ::kill(started.pid, SIGKILL);
        ADD_FAILURE() << "the pull went on after the signal";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const ProgramResult result = finish(started);
    EXPECT_EQ(result.status, 128 + signal);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(names_in(folder.work() + "/out"), std::vector<std::string>{"huge.bin"})
        << "a temporary file was left behind";
    EXPECT_EQ(read_file(folder.work() + "/out/huge.bin"), "old content");
  }
}

TEST(ProgramInterrupt, PullWritesItsTemporaryFileForItsOwnerAlone) {
  LoopbackServer& server = stalling_server();
  RegistryFolder folder;
  StoredRegistry(folder.registry())
      .add("web", server.https_url("/cat.json"),
           catalog_json(
               {fmt::format(R"({{"identifier": "urn:x:stall", "type": "application/octet-stream", "url": "{}"}})",
                            server.https_url("/stall.bin"))}))
      .write();
  // A file that others may read is replaced: its content is not theirs to
  // read before it is whole.
  folder.put("out/kept.bin", "old");
  const fs::path kept = folder.work() + "/out/kept.bin";
  fs::permissions(kept, fs::perms(0644), fs::perm_options::replace);
  const Started started =
      start(folder, {"pull", "urn:x:stall", "-o", "out/kept.bin"}, {"SSL_CERT_FILE=" + server.ca_file().string()});
  wait_until(started, [&] { return names_in(folder.work() + "/out").size() == 2; });
  for (const std::string& name : names_in(folder.work() + "/out")) {
    if (name == "kept.bin") continue;
    struct stat info {};
    ASSERT_EQ(::lstat((folder.work() + "/out/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << std::oct << name << " has mode " << (info.st_mode & 07777);
  }

  ASSERT_EQ(::kill(started.pid, SIGTERM), 0);
  const ProgramResult result = finish(started);
  EXPECT_EQ(result.status, 128 + SIGTERM);
  EXPECT_EQ(names_in(folder.work() + "/out"), std::vector<std::string>{"kept.bin"});
  EXPECT_EQ(read_file(kept.string()), "old");
  EXPECT_EQ(fs::status(kept).permissions(), fs::perms(0644));
}

// Whether the main thread of the process `pid` sleeps in openat(2), as the
// open of a FIFO that nobody reads does; nothing when the system does not
// show it.
std::optional<bool> sleeps_in_open(pid_t pid) {
  std::ifstream call(fmt::format("/proc/{}/syscall", pid));
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string number, stat_line;
  if (!(call >> number) || !std::getline(stat, stat_line)) return std::nullopt;
  const std::size_t end_of_name = stat_line.rfind(')');
  const bool sleeping = end_of_name != std::string::npos && stat_line.substr(end_of_name + 1, 3) == " S ";
  return sleeping && number == std::to_string(SYS_openat);
}

TEST(ProgramInterrupt, PullWaitingForAReaderOfItsFifoEnds) {
  for (const int signal : kSignals) {
    SCOPED_TRACE(strsignal(signal));
    RegistryFolder folder;
    const std::string catalog = catalog_json({R"({"identifier": "urn:x:a", "type": "text/plain", "data": "x"})"});
    folder.put("catalog.json", catalog);
    StoredRegistry(folder.registry()).add("local", folder.file_url("catalog.json"), catalog).write();
    fs::create_directory(folder.work() + "/out");
    ASSERT_EQ(::mkfifo((folder.work() + "/out/fifo").c_str(), 0600), 0);
    const Started started = start(folder, {"pull", "urn:x:a", "-o", "out/fifo"}, {});
    bool shown = true;
    wait_until(started, [&] {
      const std::optional<bool> waits = sleeps_in_open(started.pid);
      shown = waits.has_value();
      return !shown || *waits;
    });
    if (!shown) {
      ::kill(started.pid, SIGKILL);
      (void)finish(started);
      GTEST_SKIP() << "the system does not show which call a process waits in";
    }

    ASSERT_EQ(::kill(started.pid, signal), 0);
    const ProgramResult result = finish(started);
    EXPECT_EQ(result.status, 128 + signal);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(names_in(folder.work() + "/out"), std::vector<std::string>{"fifo"});
    EXPECT_TRUE(fs::is_fifo(folder.work() + "/out/fifo"));
  }
}

}  // namespace
}  // namespace velmora::cli::testing
