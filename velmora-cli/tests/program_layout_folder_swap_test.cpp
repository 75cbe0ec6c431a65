// oci export-layout and oci push --to-oci-layout-path write the layout into
// the folder that was checked. The command is held while it signs with
// cosign, while oras copies, or while it waits for its catalog on a FIFO,
// and meanwhile the folder on the layout's path is moved away and a link
// to the registry's objects put in its place: the layout still lands in
// the folder that was there, and the registry stays byte for byte as it was.
// A link planted meanwhile at a name still to be made is refused: nothing
// is made where it leads.
//
// Every wait on the program or a stand-in has a bound of minutes, far
// beyond any run's time: a run that never gets there fails the test instead
// of holding CI. No test asserts how long anything takes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "../../oci/tests/support/layout_fixtures.hpp"
#include "catalog/registry_fixture.hpp"
#include "support/registry_server.hpp"
#include "velmora/platform/process.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::cli::testing {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;
using velmora::testing::kSignedCatalog;
using velmora::testing::standin_folder;
using velmora::testing::tree_of;

// How long the test waits on the program or a stand-in before it gives up.
constexpr std::chrono::minutes kWaitBound{5};

// A bound on the waits of one step, from when it is made: the milliseconds
// left of `kWaitBound`, for poll.
class WaitBound {
 public:
  int left() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  }
  bool over() const { return left() == 0; }

 private:
  std::chrono::steady_clock::time_point end_ = std::chrono::steady_clock::now() + kWaitBound;
};

// A descriptor that becomes readable when the process `pid` ends.
UniqueFd process_end(pid_t pid) {
  UniqueFd ended(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (ended.get() < 0) throw std::runtime_error("pidfd_open");
  return ended;
}

// Whether the process whose end `ended` reports has ended, waiting at most
// `milliseconds`.
bool has_ended(const UniqueFd& ended, int milliseconds) {
  pollfd fd{ended.get(), POLLIN, 0};
  while (::poll(&fd, 1, milliseconds) < 0) {
    if (errno != EINTR) throw std::runtime_error("poll");
  }
  return (fd.revents & POLLIN) != 0;
}

// The FIFO pair at which a stand-in holds (standin_hold.py).
class StandinHold {
 public:
  explicit StandinHold(std::string base) : base_(std::move(base)) {
    for (const std::string& fifo : {base_ + ".ready", base_ + ".go"}) {
      if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    }
    // Open for reading without waiting, so that the stand-in's open for
    // writing does not wait either.
    ready_.reset(::open((base_ + ".ready").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  }

  const std::string& base() const { return base_; }

  // Waits until a stand-in holds: it has written its process id and closed
  // the FIFO. False when the program `pid` ends first, or the wait reaches
  // its bound.
  bool wait(pid_t pid) const {
    const UniqueFd ended = process_end(pid);
    const WaitBound bound;
    std::string got;
    for (;;) {
      std::array<pollfd, 2> fds{pollfd{ready_.get(), POLLIN, 0}, pollfd{ended.get(), POLLIN, 0}};
      const int ready = ::poll(fds.data(), fds.size(), bound.left());
      if (ready < 0) {
        if (errno == EINTR) continue;
        throw std::runtime_error("poll");
      }
      if (ready == 0) return false;
      if (fds[0].revents != 0) {
        char buffer[64];
        const ssize_t n = ::read(ready_.get(), buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        if (n == 0 && !got.empty()) return true;
        continue;
      }
      if (fds[1].revents != 0) return false;
    }
  }

  // Lets the held stand-in go on; no later run holds.
  void release() const {
    fs::remove(base_ + ".ready");
    const UniqueFd go(::open((base_ + ".go").c_str(), O_WRONLY | O_CLOEXEC));
    if (go.get() < 0) throw std::runtime_error("open go");
  }

 private:
  std::string base_;
  UniqueFd ready_;
};

// Opens the FIFO `path` for writing as soon as the program `pid` has opened
// it for reading; nothing when the program ends first, or the wait reaches
// its bound.
UniqueFd open_when_read(const std::string& path, pid_t pid) {
  const UniqueFd ended = process_end(pid);
  const WaitBound bound;
  for (;;) {
    UniqueFd fifo(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (fifo.get() >= 0) {
      ::fcntl(fifo.get(), F_SETFL, 0);
      return fifo;
    }
    if (errno != ENXIO) throw std::runtime_error("open fifo");
    // No reader yet: look again when the program has ended, or shortly.
    if (has_ended(ended, 10) || bound.over()) return UniqueFd();
  }
}

// Writes `bytes` whole (at most a pipe's atomic size) to the FIFO `fifo`,
// which the program `pid` has opened for reading, and waits until it has
// read them. The program may close its reading end and open the FIFO
// again before it reads: until then a write fails (EPIPE) and is tried
// again, and the bytes written stay in the FIFO while the test holds it
// open. False when the program ends first, or the wait reaches its bound.
bool write_when_read(const UniqueFd& fifo, std::string_view bytes, pid_t pid) {
  const UniqueFd ended = process_end(pid);
  const WaitBound bound;
  // A write without a reader fails instead of ending the test.
  struct sigaction ignore {};
  struct sigaction old {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  bool written = false;
  for (;;) {
    const ssize_t n = ::write(fifo.get(), bytes.data(), bytes.size());
    if (n == static_cast<ssize_t>(bytes.size())) {
      written = true;
      break;
    }
    if (n >= 0 || (errno != EPIPE && errno != EINTR)) break;
    if (has_ended(ended, 10) || bound.over()) break;
  }
  ::sigaction(SIGPIPE, &old, nullptr);
  for (int left = 0; written && ::ioctl(fifo.get(), FIONREAD, &left) == 0 && left > 0;) {
    if (has_ended(ended, 10) || bound.over()) return false;
  }
  return written;
}

// Waits for the program's end, killing it when the wait reaches its bound;
// what it printed on standard output and error together, and its status.
ProgramResult finish(pid_t pid, int output) {
  if (!has_ended(process_end(pid), WaitBound().left())) {
    ADD_FAILURE() << "the program did not end";
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramResult result;
  char buffer[4096];
  for (ssize_t n; (n = ::read(output, buffer, sizeof buffer)) > 0;) {
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(output);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// `text` with each temporary layout folder of push shown as LAYOUT, and
// each subject's digest as SUBJECT.
std::string masked(const std::string& text) {
  const std::string layouts = std::regex_replace(text, std::regex("[^ ]*/velmora-oras-layout-[0-9]+-[0-9]+"), "LAYOUT");
  return std::regex_replace(layouts, std::regex("@sha256:[0-9a-f]{64}"), "@SUBJECT");
}

const std::string kSigned = "attached Cosign verification artifacts for 3 trust manifest(s)\n";
const std::string kExported = "exported OCI image layout to 'out/lay' with tag 'latest'\n";
// What the oras stand-in prints for the catalog and its two subjects.
const std::string kCopied =
    "Copied [registry] LAYOUT:latest => x/y:z\n"
    "Copied [registry] LAYOUT@SUBJECT => x/y\n"
    "Copied [registry] LAYOUT@SUBJECT => x/y\n";

TEST(ProgramLayoutFolderSwap, TheLayoutLandsInTheFolderThatWasChecked) {
  enum class HoldAt { Cosign, Oras, Catalog, None };
  struct Case {
    std::string name;
    std::vector<std::string> args;
    HoldAt hold;
    std::string out;
  };
  const std::vector<std::string> export_signed{"oci", "export-layout", "c.json", "out/lay", "--cosign-key", "key.pem"};
  const std::vector<std::string> push{"oci", "push", "c.json", "x/y:z", "--to-oci-layout-path", "out/lay"};
  std::vector<std::string> push_signed = push;
  push_signed.insert(push_signed.end(), {"--cosign-key", "key.pem"});
  const std::vector<Case> cases = {
      {"export-layout while cosign signs", export_signed, HoldAt::Cosign, kSigned + kExported},
      {"push while cosign signs", push_signed, HoldAt::Cosign, kSigned + kCopied},
      {"push while oras copies", push, HoldAt::Oras, kCopied},
      {"export-layout while it waits for its catalog",
       {"oci", "export-layout", "catalog.fifo", "out/lay"},
       HoldAt::Catalog,
       kExported},
      {"export-layout unchanged", export_signed, HoldAt::None, kSigned + kExported},
      {"push unchanged", push_signed, HoldAt::None, kSigned + kCopied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryFolder folder;
    const std::string work = folder.work();
    const std::string catalog(kSignedCatalog);
    folder.put("c.json", catalog);
    folder.put("registered.json", catalog_json({artifact("urn:a")}));
    ASSERT_EQ(folder.run({"catalog", "add", "x", "registered.json"}).status, 0);
    std::vector<std::string> key{"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", work + "/key.pem"};
    ASSERT_TRUE(platform::run_process("openssl", key));
    fs::create_directory(work + "/tmp");
    fs::create_directory(work + "/out");
    ASSERT_EQ(::mkfifo((work + "/catalog.fifo").c_str(), 0600), 0);
    const StandinHold hold(work + "/hold");
    const auto registry_before = tree_of(folder.registry());

    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::vector<std::string> env{"TMPDIR=" + work + "/tmp", "VELMORA_COSIGN_BIN=" + standin_folder() + "/cosign",
                                 "VELMORA_ORAS_BIN=" + standin_folder() + "/oras"};
    if (c.hold == HoldAt::Cosign || c.hold == HoldAt::Oras) env.push_back("STANDIN_HOLD=" + hold.base());
    const pid_t pid = folder.start(c.args, env, fds[1]);
    ::close(fds[1]);
    UniqueFd catalog_fifo;
    if (c.hold == HoldAt::Catalog) {
      catalog_fifo = open_when_read(work + "/catalog.fifo", pid);
      EXPECT_GE(catalog_fifo.get(), 0) << "the program did not read its catalog";
    } else if (c.hold != HoldAt::None) {
      EXPECT_TRUE(hold.wait(pid)) << "the stand-in did not hold";
    }
    if (c.hold != HoldAt::None) {
      fs::rename(work + "/out", work + "/out.checked");
      fs::create_directory_symlink(folder.registry() + "/objects", work + "/out");
    }
    if (c.hold == HoldAt::Catalog && catalog_fifo.get() >= 0) {
      EXPECT_TRUE(write_when_read(catalog_fifo, catalog, pid)) << "the program did not read its catalog";
      catalog_fifo.reset();
    } else if (c.hold == HoldAt::Cosign || c.hold == HoldAt::Oras) {
      hold.release();
    }
    ProgramResult result = finish(pid, fds[0]);

    EXPECT_EQ(masked(result.out), c.out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(tree_of(folder.registry()), registry_before) << "the registry changed";
    const std::string written = work + (c.hold == HoldAt::None ? "/out/lay" : "/out.checked/lay");
    if (c.args[1] == "export-layout") {
      const ProgramResult unpacked = folder.run({"oci", "unpack-layout", written});
      EXPECT_EQ(unpacked.err, "");
      EXPECT_EQ(unpacked.status, 0);
      EXPECT_EQ(unpacked.out, folder.run({"format", "c.json"}).out);
    } else {
      // The stand-in's layout, as it writes one: the tagged index and blobs.
      EXPECT_TRUE(fs::is_regular_file(written + "/oci-layout"));
      const bool indexed = fs::is_regular_file(written + "/index.json");
      EXPECT_TRUE(indexed);
      if (indexed) {
        EXPECT_NE(read_file(written + "/index.json").find(R"("org.opencontainers.image.ref.name": "x/y:z")"),
                  std::string::npos);
      }
      std::error_code error;
      EXPECT_FALSE(fs::is_empty(written + "/blobs/sha256", error) || error);
    }
    EXPECT_TRUE(fs::is_empty(work + "/tmp")) << "a temporary folder was left behind";
  }
}

// The layout's path is checked while part of it is still to be made; the
// command then waits for its catalog on a FIFO, and meanwhile a link to a
// folder elsewhere is put at one of the names still to be made. The command
// fails naming that path, and nothing is made where the link leads or
// beside it. Without the link the folders are made and written.
TEST(ProgramLayoutFolderSwap, ALinkPlantedWhereAFolderIsStillToBeMadeIsRefused) {
  struct Case {
    std::string name;
    std::string target;
    std::vector<std::string> existing;  // folders there before the command
    std::string planted;                // the link put in place while it waits; none when empty
    std::string refused;                // the path the error names
    std::string written = {};           // where the layout lands without a link
  };
  const std::vector<Case> cases = {
      {"the first folder to be made", "out/a/b", {"out"}, "out/a", "out/a"},
      {"the last folder to be made", "out/a/b", {"out", "out/a"}, "out/a/b", "out/a/b"},
      {"a folder to be made before the last", "out/a/b/c", {"out", "out/a"}, "out/a/b", "out/a/b"},
      {"a folder to be made in the working folder", "new/a", {}, "new", "new"},
      {"a folder to be made before ..", "out/a/../b", {"out"}, "out/a", "out/a"},
      {"no link", "out/a/b", {"out"}, "", "", "out/a/b"},
      {"no link, .. after a folder to be made", "out/a/../b", {"out"}, "", "", "out/b"},
  };
  for (const bool push : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((push ? "push: " : "export-layout: ") + c.name);
      RegistryFolder folder;
      const std::string work = folder.work();
      fs::create_directory(work + "/elsewhere");
      fs::create_directory(work + "/fifo");
      const std::string catalog_path = work + "/fifo/catalog";
      ASSERT_EQ(::mkfifo(catalog_path.c_str(), 0600), 0);
      for (const std::string& existing : c.existing) fs::create_directory(work + "/" + existing);
      const std::vector<std::string> args =
          push ? std::vector<std::string>{"oci", "push", "fifo/catalog", "x/y:z", "--to-oci-layout-path", c.target}
               : std::vector<std::string>{"oci", "export-layout", "fifo/catalog", c.target};
      int fds[2];
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      const pid_t pid = folder.start(args, {"VELMORA_ORAS_BIN=" + standin_folder() + "/oras"}, fds[1]);
      ::close(fds[1]);
      UniqueFd catalog_fifo = open_when_read(catalog_path, pid);
      EXPECT_GE(catalog_fifo.get(), 0) << "the program did not read its catalog";
      if (!c.planted.empty()) fs::create_directory_symlink(work + "/elsewhere", work + "/" + c.planted);
      // Everything in the working folder but the link's target, as it
      // stands before the command goes on.
      const auto names = [&] {
        std::vector<std::string> found;
        for (const auto& item : fs::recursive_directory_iterator(work)) {
          const std::string name = item.path().lexically_relative(work).string();
          if (!name.starts_with("registry")) found.push_back(name);
        }
        std::sort(found.begin(), found.end());
        return found;
      };
      const auto before = names();
      if (catalog_fifo.get() >= 0) {
        EXPECT_TRUE(write_when_read(catalog_fifo, std::string(kSignedCatalog), pid))
            << "the program did not read its catalog";
        catalog_fifo.reset();
      }
      ProgramResult result = finish(pid, fds[0]);

      EXPECT_TRUE(fs::is_empty(work + "/elsewhere")) << "made where the link leads";
      if (!c.planted.empty()) {
        const std::string step = push ? "failed to make OCI layout folder" : "failed to export OCI layout to";
        EXPECT_EQ(result.out, step + " '" + c.target + "': I/O error: '" + c.refused + "' is a symbolic link\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(names(), before) << "something was made";
        continue;
      }
      EXPECT_EQ(masked(result.out),
                push ? kCopied : "exported OCI image layout to '" + c.target + "' with tag 'latest'\n");
      EXPECT_EQ(result.status, 0);
      EXPECT_TRUE(fs::is_regular_file(work + "/" + c.written + "/index.json"));
    }
  }
}

}  // namespace
}  // namespace velmora::cli::testing
