// velmora pull: an entry's content from inline data, a file next to its
// catalog or a stored catalog, checked against its digest before anything is
// written, to a named file or standard output; over a registry folder written
// in its on-disk form and files of the scratch folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "program_runner.hpp"
#include "stored_registry.hpp"
#include "support/special_entries.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::cli::testing {
namespace {

namespace fs = std::filesystem;

const std::string kModel = "model bytes\n";
// The canonical form of the inline data below, and its indented form as pulled.
const std::string kCanonical = R"({"a":[1,2],"b":1})";
const std::string kIndented = "{\n  \"a\": [\n    1.0,\n    2\n  ],\n  \"b\": 1\n}";

std::string catalog() {
  return fmt::format(R"({{
  "specVersion": "1.0",
  "entries": [
    {{"identifier": "urn:x:models:llama-3.1", "type": "application/octet-stream", "url": "model.bin",
      "digest": "sha256:{0}"}},
    {{"identifier": "urn:x:nodigest", "type": "text/plain", "url": "model.bin"}},
    {{"identifier": "urn:x:bad", "type": "text/plain", "url": "model.bin", "digest": "sha256:{1}"}},
    {{"identifier": "urn:x:weak", "type": "text/plain", "url": "model.bin", "digest": "md5:900150983cd24fb0d6963f7d28e17f72"}},
    {{"identifier": "urn:x:malformed", "type": "text/plain", "url": "model.bin", "digest": "sha256"}},
    {{"identifier": "urn:x:badhex", "type": "text/plain", "url": "model.bin", "digest": "sha256:zz"}},
    {{"identifier": "urn:x:data", "type": "application/json", "data": {{"b": 1, "a": [1.0, 2]}},
      "digest": "sha256:{2}"}},
    {{"identifier": "urn:x:data-indented-digest", "type": "application/json", "data": {{"b": 1, "a": [1.0, 2]}},
      "digest": "sha256:{3}"}},
    {{"identifier": "urn:x:nothing", "type": "text/plain"}},
    {{"identifier": "models/tools/summarizer", "type": "text/yaml", "data": "a: 1"}},
    {{"identifier": "urn:x:ends:", "type": "text/plain", "data": "x"}},
    {{"identifier": "urn:x:café model.v2", "type": "text/plain", "data": "x"}},
    {{"identifier": "urn:x:missing", "type": "text/plain", "url": "absent.bin"}},
    {{"identifier": "urn:x:web", "type": "text/plain", "url": "http://127.0.0.1:9/x"}},
    {{"identifier": "urn:x:unsupported", "type": "text/plain", "url": "model.bin", "digest": "sha3:00"}},
    {{"identifier": "urn:x:nourl", "type": "application/velmora+json"}},
    {{"identifier": "urn:x:inner", "type": "application/velmora+json", "url": "inner.json"}}
  ]
}})",
                     sha256_hex(kModel), sha256_hex("other"), sha256_hex(kCanonical), sha256_hex(kIndented));
}

const std::string kInner =
    R"({"specVersion": "1.0", "entries": [{"identifier": "urn:x:inner:one", "type": "text/plain", "data": "one"}]})";

class ProgramPull : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.put("model.bin", kModel);
    dir.put("catalog.json", catalog());
    dir.put("inner.json", kInner);
    fs::create_directory(dir.work() + "/out");
    StoredRegistry(dir.registry()).add("local", source(), catalog()).store(dir.file_url("inner.json"), kInner).write();
  }
  std::string source() const { return dir.file_url("catalog.json"); }
  void expect(std::vector<std::string> args, const std::string& out, const std::string& err = "",
              int status = 0) const {
    args.insert(args.begin(), "pull");
    expect_run(dir, args, out, err, status);
  }
  std::string file(const std::string& name) const { return read_file(dir.work() + "/" + name); }
  bool exists(const std::string& name) const { return fs::exists(dir.work() + "/" + name); }
  // Nothing but the files of the set-up: no file and no temporary file was left.
  void expect_no_new_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.work())) names.push_back(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(dir.work() + "/out"))
      names.push_back("out/" + e.path().filename().string());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"catalog.json", "inner.json", "model.bin", "out", "registry"}));
  }

  RegistryFolder dir;
};

TEST_F(ProgramPull, WritesAFileNamedAfterTheIdentifierWithAnExtensionByType) {
  expect({"urn:x:models:llama-3.1"}, "✓ \"urn:x:models:llama-3.1\" written to llama-3_1.bin\n  digest verified\n");
  EXPECT_EQ(file("llama-3_1.bin"), kModel);
  expect({"-o", "out", "urn:x:models:llama-3.1"},
         "✓ \"urn:x:models:llama-3.1\" written to out/llama-3_1.bin\n  digest verified\n");
  EXPECT_EQ(file("out/llama-3_1.bin"), kModel);
  expect({"-o", "out/named.dat", "urn:x:nodigest"}, "✓ \"urn:x:nodigest\" written to out/named.dat\n");
  EXPECT_EQ(file("out/named.dat"), kModel);
  expect({"models/tools/summarizer", "-o", "out"}, "✓ \"models/tools/summarizer\" written to out/summarizer.yaml\n");
  EXPECT_EQ(file("out/summarizer.yaml"), "\"a: 1\"");
  expect({"urn:x:ends:", "-o", "out"}, "✓ \"urn:x:ends:\" written to out/.txt\n");
  expect({"urn:x:café model.v2", "-o", "out"}, "✓ \"urn:x:café model.v2\" written to out/café_model_v2.txt\n");
  EXPECT_EQ(file("out/café_model_v2.txt"), "\"x\"");
}

TEST_F(ProgramPull, InlineDataIsWrittenIndentedAndCheckedInItsCanonicalForm) {
  expect({"urn:x:data", "-o", "-"}, kIndented);
  expect({"urn:x:data", "-o", "out"}, "✓ \"urn:x:data\" written to out/data.json\n  digest verified\n");
  EXPECT_EQ(file("out/data.json"), kIndented);
  expect({"urn:x:data-indented-digest", "-o", "-"}, "",
         fmt::format("error: content of \"urn:x:data-indented-digest\" does not match its digest sha256:{}\n",
                     sha256_hex(kIndented)),
         1);
}

TEST_F(ProgramPull, ContentThatFailsItsDigestLeavesNoFileAndNothingOnStandardOutput) {
  const std::string mismatch =
      fmt::format("error: content of \"urn:x:bad\" does not match its digest sha256:{}\n", sha256_hex("other"));
  expect({"urn:x:bad"}, "", mismatch, 1);
  expect({"urn:x:bad", "-o", "out"}, "", mismatch, 1);
  expect({"urn:x:bad", "-o", "-"}, "", mismatch, 1);
  expect({"urn:x:weak"}, "",
         "error: cannot check digest of \"urn:x:weak\": digest algorithm 'md5' is weaker than SHA-256\n", 1);
  expect({"urn:x:malformed"}, "",
         "error: cannot check digest of \"urn:x:malformed\": digest must use the format 'algorithm:hex-value', "
         "found 'sha256'\n",
         1);
  expect({"urn:x:badhex"}, "",
         "error: cannot check digest of \"urn:x:badhex\": digest hex value contains non-hex characters\n", 1);
  expect({"urn:x:unsupported"}, "",
         "error: cannot check digest of \"urn:x:unsupported\": unsupported digest algorithm 'sha3'\n", 1);
  expect_no_new_files();

  // An existing file is replaced only by verified content.
  dir.put("out/bad.txt", "keep me");
  expect({"urn:x:bad", "-o", "out"}, "", mismatch, 1);
  EXPECT_EQ(file("out/bad.txt"), "keep me");
}

TEST_F(ProgramPull, RefusesWhatItCannotPull) {
  expect({"urn:x:nothing"}, "", "error: entry \"urn:x:nothing\" has neither inline data nor a URL to fetch\n", 1);
  expect({"urn:x:nourl", "-m", "application/velmora+json"}, "", "error: entry \"urn:x:nourl\" has no URL\n", 1);
  expect({"urn:x:missing"}, "", "error: cannot read " + dir.file_url("absent.bin") + ": No such file or directory\n",
         1);
  expect({"urn:x:web"}, "", fmt::format("error: http://127.0.0.1:9/x may not be loaded from {}\n", source()), 1);
  expect({"urn:x:inner"}, "",
         "error: \"urn:x:inner\" refers to a catalog, not a pullable artifact.\n  Use --media-type "
         "application/velmora+json to fetch the catalog JSON itself, or --media-type <type> to pull the single entry "
         "of that type within it.\n",
         1);
  expect({"urn:x:nope"}, "",
         "error: entry not found: urn:x:nope — run `velmora search urn:x:nope` or `velmora catalog add <name> <url>` "
         "first\n",
         1);
  expect({"-s", "local", "urn:x:nope"}, "", "error: entry not found: urn:x:nope\n", 1);
  expect({"-o", "no/such/folder/x.bin", "urn:x:nodigest"}, "",
         "error: cannot write 'no/such/folder/x.bin': No such file or directory\n", 1);
  expect_no_new_files();

  // Content for standard output, also through a link to its file, fails
  // as standard output does.
  for (const std::string output : {"-", "/dev/stdout"}) {
    SCOPED_TRACE(output);
    ProgramRun full{{"pull", "urn:x:data", "-o", output}};
    full.env = {{"VELMORA_CACHE_DIR", dir.registry()}};
    full.stdout_to = StdoutTo::full_device;
    const ProgramResult written = run_program_in(full, dir.work());
    EXPECT_EQ(written.err, "error: No space left on device\n");
    EXPECT_EQ(written.status, 1);
  }
}

// Each way in which the file that pull writes cannot be made or written
// names it as typed, and leaves no file behind; so does a descriptor link,
// whose descriptor the program was started with.
TEST_F(ProgramPull, AFileThatCannotBeWrittenIsNamed) {
  fs::create_symlink("loop", dir.work() + "/loop");
  const std::string long_name = "out/" + std::string(300, 'n');
  const Redirect full{3, "/dev/full"};
  // Starts the program with descriptor 3 open for reading only.
  const std::vector<std::string> read_only = {"/bin/sh", "-c", "exec \"$@\" 3</dev/null", "sh"};
  const struct {
    std::string output;
    std::string error;
    std::vector<Redirect> redirects = {};
    std::vector<std::string> launcher = {};
  } cases[] = {
      {"no/such/dir/out.json", "No such file or directory"},
      {"no/such/dir/", "No such file or directory"},
      {"model.bin/out.json", "Not a directory"},
      {long_name, "File name too long"},
      {"loop", "Too many levels of symbolic links"},
      {"/dev/full", "No space left on device"},
      {"/dev/fd/3", "No space left on device", {full}},
      {"/proc/self/fd/3", "No space left on device", {full}},
      {"/dev/fd/3", "Bad file descriptor", {}, read_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output + " " + c.error);
    ProgramRun run{{"pull", "urn:x:nodigest", "-o", c.output}};
    run.env = {{"VELMORA_CACHE_DIR", dir.registry()}};
    run.redirects = c.redirects;
    run.launcher = c.launcher;
    const ProgramResult result = run_program_in(run, dir.work());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: cannot write '" + c.output + "': " + c.error + "\n");
    EXPECT_EQ(result.status, 1);
  }
  fs::remove(dir.work() + "/loop");
  expect_no_new_files();
}

TEST_F(ProgramPull, AReplacedFileKeepsItsPermissionBits) {
  // The existing file's mode, and the mode of the file after the pull: the
  // permission bits stay, set-id and sticky bits are not taken over.
  const std::vector<std::pair<unsigned, unsigned>> cases = {
      {0600, 0600}, {0640, 0640}, {0604, 0604}, {0751, 0751}, {04755, 0755}, {03777, 0777},
  };
  const std::string target = dir.work() + "/out/kept.txt";
  const auto mode_of = [](const std::string& path) {
    return static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::mask);
  };
  for (const auto& [before, after] : cases) {
    dir.put("out/kept.txt", "old");
    fs::permissions(target, fs::perms(before), fs::perm_options::replace);
    expect({"-o", "out/kept.txt", "urn:x:nodigest"}, "✓ \"urn:x:nodigest\" written to out/kept.txt\n");
    EXPECT_EQ(file("out/kept.txt"), kModel);
    EXPECT_EQ(mode_of(target), after) << std::oct << "from " << before;
  }
  // Through a symbolic link the linked file is replaced and keeps its mode;
  // the link stays.
  fs::remove(target);
  dir.put("out/linked.txt", "old");
  fs::permissions(dir.work() + "/out/linked.txt", fs::perms(0600), fs::perm_options::replace);
  fs::create_symlink("linked.txt", target);
  expect({"-o", "out/kept.txt", "urn:x:nodigest"}, "✓ \"urn:x:nodigest\" written to out/kept.txt\n");
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_EQ(file("out/linked.txt"), kModel);
  EXPECT_EQ(mode_of(dir.work() + "/out/linked.txt"), 0600u);

  // A new file gets the mode that the umask leaves of 0666.
  const mode_t umask_now = ::umask(0);
  ::umask(umask_now);
  expect({"-o", "out/new.txt", "urn:x:nodigest"}, "✓ \"urn:x:nodigest\" written to out/new.txt\n");
  EXPECT_EQ(mode_of(dir.work() + "/out/new.txt"), 0666u & ~umask_now);
}

TEST_F(ProgramPull, AReplacedFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  // A file that root replaces stays its owner's, with its group and mode,
  // also when a typed link names it.
  const auto owned = [](const std::string& path) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  };
  const auto ownership = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return fmt::format("{}:{} {:o}", info.st_uid, info.st_gid, info.st_mode & 07777);
  };
  dir.put("out/owned.txt", "old");
  owned(dir.work() + "/out/owned.txt");
  expect({"-o", "out/owned.txt", "urn:x:nodigest"}, "✓ \"urn:x:nodigest\" written to out/owned.txt\n");
  EXPECT_EQ(file("out/owned.txt"), kModel);
  EXPECT_EQ(ownership(dir.work() + "/out/owned.txt"), "65534:65534 640");

  dir.put("out/linked.txt", "old");
  owned(dir.work() + "/out/linked.txt");
  fs::create_symlink("linked.txt", dir.work() + "/out/link");
  expect({"-o", "out/link", "urn:x:nodigest"}, "✓ \"urn:x:nodigest\" written to out/link\n");
  EXPECT_EQ(file("out/linked.txt"), kModel);
  EXPECT_EQ(ownership(dir.work() + "/out/linked.txt"), "65534:65534 640");
}

// What is in `folder`, one line per entry in name order, with what each is:
// a link and what it names, a FIFO, a socket, a folder (followed by its
// entries), or a regular file with its mode and content.
std::vector<std::string> describe_folder(const fs::path& folder, const std::string& prefix = "") {
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(folder)) entries.push_back(e.path());
  std::ranges::sort(entries);
  std::vector<std::string> lines;
  for (const fs::path& path : entries) {
    const std::string name = prefix + path.filename().string();
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) {
      lines.push_back(name + " -> " + fs::read_symlink(path).string());
    } else if (fs::is_fifo(status)) {
      lines.push_back(name + ": fifo");
    } else if (fs::is_socket(status)) {
      lines.push_back(name + ": socket");
    } else if (fs::is_directory(status)) {
      lines.push_back(name + "/");
      for (std::string& line : describe_folder(path, name + "/")) lines.push_back(std::move(line));
    } else {
      lines.push_back(fmt::format("{}: file {:o} \"{}\"", name, static_cast<unsigned>(status.permissions()),
                                  read_file(path.string())));
    }
  }
  return lines;
}

// The bytes a reader of a FIFO, open before the pull, got from it: nothing
// when no writer came.
std::string drain(int reader) {
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
  return got;
}

// A typed link is followed to the file it names and that file is replaced
// in the folder the links led to, held since: never through a path that
// names the program's descriptors, which where /proc is not the process
// file system would lead elsewhere.
TEST_F(ProgramPull, ALinkedFileIsReplacedWithoutTheProcessFileSystem) {
  dir.put("out/linked.txt", "old");
  fs::create_symlink("linked.txt", dir.work() + "/out/link.txt");
  for (const std::string replace_proc : {"mount -t tmpfs tmpfs /proc", "umount -l /proc"}) {
    SCOPED_TRACE(replace_proc);
    auto launcher = launcher_without_process_files(replace_proc);
    if (!launcher) GTEST_SKIP() << "/proc cannot be taken from the program here";
    ProgramRun run{{"pull", "-o", "out/link.txt", "urn:x:nodigest"}};
    run.env = {{"VELMORA_CACHE_DIR", dir.registry()}};
    run.launcher = std::move(*launcher);
    const ProgramResult result = run_program_in(run, dir.work());
    EXPECT_EQ(result.out, "✓ \"urn:x:nodigest\" written to out/link.txt\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(fs::is_symlink(dir.work() + "/out/link.txt"));
    EXPECT_EQ(file("out/linked.txt"), kModel);
    dir.put("out/linked.txt", "old");
  }
}

TEST_F(ProgramPull, ALinkFifoOrDeviceStaysWhatItIs) {
  // Each case makes its entries in the folder "t", runs pull there, and
  // expects its outputs whole and what "t" then holds; a FIFO at "t/fifo"
  // or "t/nodigest.txt" has a reader, which must have got `received`.
  const fs::path t = dir.work() + "/t";
  const auto file = [](const fs::path& path, const std::string& content, fs::perms mode) {
    std::ofstream(path) << content;
    fs::permissions(path, mode, fs::perm_options::replace);
  };
  const auto special = [](const std::string& kind, const fs::path& path, const fs::path& target = {}) {
    ASSERT_TRUE(velmora::testing::make_special_entry(kind, path, target)) << kind << " " << path;
  };
  const fs::perms rw_r = fs::perms(0640);
  const std::string model = "\"model bytes\n\"";
  const std::string refused_link = "error: refusing to write through the symbolic link 't/nodigest.txt'\n";
  struct Case {
    std::string name;
    std::function<void()> make;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    std::vector<std::string> state;
    std::optional<std::string> received;  // what the FIFO's reader got
  };
  const std::vector<Case> cases = {
      {"a typed link is followed to the file it finally names, which is replaced beside itself",
       [&] {
         fs::create_directory(t / "real");
         file(t / "real/file.txt", "old", rw_r);
         special("link", t / "hop", "real/file.txt");
         special("link", t / "link", "hop");
       },
       {"-o", "t/link", "urn:x:nodigest"},
       "✓ \"urn:x:nodigest\" written to t/link\n",
       "",
       0,
       {"hop -> real/file.txt", "link -> hop", "real/", "real/file.txt: file 640 " + model},
       std::nullopt},
      {"a typed link to nothing is refused",
       [&] { special("link", t / "link", "real/missing.txt"); },
       {"-o", "t/link", "urn:x:nodigest"},
       "",
       "error: refusing to write through the dangling symbolic link 't/link'\n",
       1,
       {"link -> real/missing.txt"},
       std::nullopt},
      {"a FIFO gets the content",
       [&] { special("fifo", t / "fifo"); },
       {"-o", "t/fifo", "urn:x:models:llama-3.1"},
       "✓ \"urn:x:models:llama-3.1\" written to t/fifo\n  digest verified\n",
       "",
       0,
       {"fifo: fifo"},
       kModel},
      {"a FIFO gets nothing of content that fails its digest",
       [&] { special("fifo", t / "fifo"); },
       {"-o", "t/fifo", "urn:x:bad"},
       "",
       fmt::format("error: content of \"urn:x:bad\" does not match its digest sha256:{}\n", sha256_hex("other")),
       1,
       {"fifo: fifo"},
       ""},
      {"a typed link to a FIFO gives it the content",
       [&] {
         special("fifo", t / "fifo");
         special("link", t / "link", "fifo");
       },
       {"-o", "t/link", "urn:x:nodigest"},
       "✓ \"urn:x:nodigest\" written to t/link\n",
       "",
       0,
       {"fifo: fifo", "link -> fifo"},
       kModel},
      {"a typed link to a character device writes into the device",
       [&] { special("link", t / "null", "/dev/null"); },
       {"-o", "t/null", "urn:x:nodigest"},
       "✓ \"urn:x:nodigest\" written to t/null\n",
       "",
       0,
       {"null -> /dev/null"},
       std::nullopt},
      {"a socket is refused",
       [&] { special("socket", t / "socket"); },
       {"-o", "t/socket", "urn:x:nodigest"},
       "",
       "error: cannot write to the socket 't/socket'\n",
       1,
       {"socket: socket"},
       std::nullopt},
      {"a link at the name made from the identifier is refused",
       [&] {
         fs::create_directory(t / "real");
         file(t / "real/victim.txt", "keep", rw_r);
         special("link", t / "nodigest.txt", "real/victim.txt");
       },
       {"-o", "t", "urn:x:nodigest"},
       "",
       refused_link,
       1,
       {"nodigest.txt -> real/victim.txt", "real/", "real/victim.txt: file 640 \"keep\""},
       std::nullopt},
      {"a link to nothing at the name made from the identifier is refused",
       [&] { special("link", t / "nodigest.txt", "../escaped.txt"); },
       {"-o", "t", "urn:x:nodigest"},
       "",
       refused_link,
       1,
       {"nodigest.txt -> ../escaped.txt"},
       std::nullopt},
      {"a FIFO at the name made from the identifier gets the content",
       [&] { special("fifo", t / "nodigest.txt"); },
       {"-o", "t", "urn:x:nodigest"},
       "✓ \"urn:x:nodigest\" written to t/nodigest.txt\n",
       "",
       0,
       {"nodigest.txt: fifo"},
       kModel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(t);
    fs::create_directory(t);
    c.make();
    const fs::path fifo = fs::exists(t / "fifo") ? t / "fifo" : t / "nodigest.txt";
    const int reader = c.received ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (c.received) {
      ASSERT_GE(reader, 0);
    }
    expect(c.args, c.out, c.err, c.status);
    if (c.received) {
      EXPECT_EQ(drain(reader), *c.received);
      ::close(reader);
    }
    EXPECT_EQ(describe_folder(t), c.state);
    EXPECT_FALSE(fs::exists(dir.work() + "/escaped.txt"));
  }
}

TEST_F(ProgramPull, ADescriptorLinkIsWrittenThroughTheProgramsDescriptorNeverReplaced) {
  // Each case runs pull in a fresh folder "t" with the descriptors it names
  // redirected, as a shell would, to "t/log.txt", which holds an earlier
  // line before the run; it expects the outputs that stay with the runner,
  // whole, what "t/log.txt" holds then, that it is still the same file, and
  // that nothing else changed. "theirs.txt" is open in this test's process,
  // a process other than the program.
  const fs::path t = dir.work() + "/t";
  const std::string earlier = "earlier line\n";
  const std::string their_line = "their line\n";
  const std::string theirs_path = dir.work() + "/theirs.txt";
  dir.put("theirs.txt", their_line);
  const platform::UniqueFd theirs(::open(theirs_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  ASSERT_GE(theirs.get(), 0);
  const std::string their_link = fmt::format("/proc/{}/fd/{}", ::getpid(), theirs.get());

  const auto written = [](const std::string& path) {
    return fmt::format("✓ \"urn:x:models:llama-3.1\" written to {}\n  digest verified\n", path);
  };
  const auto refused = [](const std::string& path) {
    return fmt::format("error: refusing to write through the descriptor link '{}'\n", path);
  };
  const auto to_log = [](int fd, bool append) { return Redirect{fd, "t/log.txt", append}; };
  const auto closed = [](int fd) { return Redirect{fd, "", false}; };
  const std::string mismatch =
      fmt::format("error: content of \"urn:x:bad\" does not match its digest sha256:{}\n", sha256_hex("other"));
  struct Case {
    std::string name;
    std::string output;
    std::vector<Redirect> redirects;
    std::string out;
    std::string err;
    int status;
    std::string log;  // what "t/log.txt" then holds
    std::string identifier = "urn:x:models:llama-3.1";
  };
  std::vector<Case> cases;
  for (const bool append : {false, true}) {
    const std::string kept = append ? earlier : "";
    const std::string how = append ? " appended to" : " emptied first";
    cases.push_back({"/dev/stdout" + how, "/dev/stdout", {to_log(1, append)}, "", "", 0, kept + kModel});
    cases.push_back(
        {"/dev/stderr" + how, "/dev/stderr", {to_log(2, append)}, written("/dev/stderr"), "", 0, kept + kModel});
    cases.push_back({"/dev/fd/N" + how, "/dev/fd/3", {to_log(3, append)}, written("/dev/fd/3"), "", 0, kept + kModel});
    cases.push_back({"/proc/self/fd/N" + how,
                     "/proc/self/fd/4",
                     {to_log(4, append)},
                     written("/proc/self/fd/4"),
                     "",
                     0,
                     kept + kModel});
  }
  const std::vector<Case> more = {
      {"/proc/thread-self/fd/N",
       "/proc/thread-self/fd/3",
       {to_log(3, true)},
       written("/proc/thread-self/fd/3"),
       "",
       0,
       earlier + kModel},
      {"a typed link to /dev/stdout", "t/to-stdout", {to_log(1, true)}, "", "", 0, earlier + kModel},
      {"standard output's file behind another descriptor gets no line after the content",
       "/dev/stderr",
       {to_log(1, true), to_log(2, true)},
       "",
       "",
       0,
       earlier + kModel},
      {"content that fails its digest is not written",
       "/dev/stdout",
       {to_log(1, true)},
       "",
       mismatch,
       1,
       earlier,
       "urn:x:bad"},
      {"a descriptor that is not open", "/dev/fd/9", {closed(9)}, "", refused("/dev/fd/9"), 1, earlier},
      {"a descriptor that the program was not started with",
       "/proc/self/fd/3",
       {closed(3)},
       "",
       refused("/proc/self/fd/3"),
       1,
       earlier},
      {"a descriptor of another process", their_link, {}, "", refused(their_link), 1, earlier},
      {"a typed link to a descriptor of another process", "t/to-theirs", {}, "", refused("t/to-theirs"), 1, earlier},
  };
  cases.insert(cases.end(), more.begin(), more.end());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(t);
    fs::create_directory(t);
    std::ofstream(t / "log.txt") << earlier;
    fs::permissions(t / "log.txt", fs::perms(0640), fs::perm_options::replace);
    fs::create_symlink("/dev/stdout", t / "to-stdout");
    fs::create_symlink(their_link, t / "to-theirs");
    struct stat before {};
    ASSERT_EQ(::stat((t / "log.txt").c_str(), &before), 0);

    ProgramRun run{{"pull", c.identifier, "-o", c.output}};
    run.env = {{"VELMORA_CACHE_DIR", dir.registry()}};
    run.redirects = c.redirects;
    const ProgramResult result = run_program_in(run, dir.work());
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
    struct stat after {};
    ASSERT_EQ(::stat((t / "log.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "t/log.txt was replaced";
    EXPECT_EQ(describe_folder(t), (std::vector<std::string>{"log.txt: file 640 \"" + c.log + "\"",
                                                            "to-stdout -> /dev/stdout", "to-theirs -> " + their_link}));
    EXPECT_EQ(read_file(theirs_path), their_line);
  }
}

TEST_F(ProgramPull, ACatalogIsPulledAsItsStoredDocument) {
  const std::string id = local_urn("local");
  expect({"-m", "application/velmora+json", id, "-o", "out"},
         fmt::format("✓ \"{}\" written to out/{}.json\n", id, id.substr(id.rfind(':') + 1)));
  EXPECT_EQ(file("out/" + id.substr(id.rfind(':') + 1) + ".json"), catalog());
  expect({"-m", "application/velmora+json", "urn:x:inner", "-o", "-"}, kInner);
  expect({"-m", "text/plain", "urn:x:inner", "-o", "-"}, "\"one\"");
}

}  // namespace
}  // namespace velmora::cli::testing
