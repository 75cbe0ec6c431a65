// Local files that a catalog names: the file behind an entry's URL that pull
// reads, and a nested catalog's file that catalog add reads. Anything but a
// regular file (a FIFO, a device, a folder, a socket) is refused at once,
// without waiting on it, with its path in the message, and nothing is
// written; a symbolic link to a regular file is taken. A path the user types
// is read whatever it is, a FIFO with its writer too.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "catalog/registry_fixture.hpp"
#include "stored_registry.hpp"
#include "support/special_entries.hpp"

namespace velmora::cli::testing {
namespace {

namespace fs = std::filesystem;

const std::string kArtifact = "artifact bytes\n";
const std::string kNested = catalog_json({artifact("urn:inner")});

// The names in `folder`.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  return names;
}

// A file that a catalog names: how it is made in the working folder, and
// the path that the program shows for it.
struct NamedFile {
  std::string kind;
  std::string url;   // as the catalog writes it; a relative one is in the working folder
  std::string path;  // the path it names, as the messages show it
};

// Makes the entry "named" of `kind` in `folder` and returns how a catalog
// names it. A device is named by its absolute URL; a link points to it.
NamedFile make_named(const RegistryFolder& folder, const std::string& kind) {
  const std::string here = folder.work() + "/named";
  if (kind == "/dev/zero" || kind == "/dev/null") return {kind, "file://" + kind, kind};
  if (kind == "link to /dev/zero") {
    EXPECT_TRUE(velmora::testing::make_special_entry("link", here, "/dev/zero"));
  } else {
    EXPECT_TRUE(velmora::testing::make_special_entry(kind, here));
  }
  return {kind, "named", here};
}

// While it exists, no file of this process or its children grows past a few
// megabytes: a write beyond fails (EFBIG) rather than fill the disk when a
// device is read without end.
class FileSizeLimit {
 public:
  FileSizeLimit() {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    rlimit lowered = before_;
    lowered.rlim_cur = 64 << 20;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
    ignored_ = ::signal(SIGXFSZ, SIG_IGN);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::signal(SIGXFSZ, ignored_);
  }

 private:
  rlimit before_{};
  sighandler_t ignored_ = SIG_DFL;
};

const std::vector<std::string> kSpecialKinds = {"fifo",   "/dev/zero", "/dev/null",
                                                "folder", "socket",    "link to /dev/zero"};

TEST(ProgramNamedFiles, PullRefusesAnEntryFileThatIsNoRegularFile) {
  const FileSizeLimit no_disk_filling;
  for (const std::string& kind : kSpecialKinds) {
    SCOPED_TRACE(kind);
    RegistryFolder folder;
    const NamedFile named = make_named(folder, kind);
    const std::string catalog = catalog_json({fmt::format(
        R"({{"identifier": "urn:x:special", "type": "application/octet-stream", "url": "{}", "digest": "sha256:{}"}})",
        named.url, sha256_hex(kArtifact))});
    StoredRegistry(folder.registry()).add("local", folder.file_url("catalog.json"), catalog).write();
    fs::create_directory(folder.work() + "/out");

    const ProgramResult pulled = folder.run({"pull", "urn:x:special", "-o", "out"});
    EXPECT_EQ(pulled.out, "");
    EXPECT_EQ(pulled.err, "error: '" + named.path + "' is not a regular file\n");
    EXPECT_EQ(pulled.status, 1);
    EXPECT_EQ(names_in(folder.work() + "/out"), std::vector<std::string>{});
  }
}

TEST(ProgramNamedFiles, CatalogAddSkipsANestedCatalogFileThatIsNoRegularFile) {
  for (const std::string& kind : kSpecialKinds) {
    SCOPED_TRACE(kind);
    RegistryFolder folder;
    const NamedFile named = make_named(folder, kind);
    const std::string top = catalog_json({artifact("urn:a"), nested("urn:n", named.url)});
    folder.put("top.json", top);

    const ProgramResult added = folder.run({"catalog", "add", "docs", "top.json"});
    EXPECT_EQ(added.out, "Fetching catalog from top.json...\n\u2713 \"docs\" added (1 entries)\n");
    EXPECT_EQ(added.err, "warning: skipping nested catalog \"urn:n\": '" + named.path + "' is not a regular file\n");
    EXPECT_EQ(added.status, 0);
    // Only the top catalog was stored and recorded.
    EXPECT_EQ(
        folder.refs_lines(),
        (std::vector<std::string>{"  \"" + folder.file_url("top.json") + "\": \"" + sha256_hex(top) + "\"", "{", "}"}));
    EXPECT_EQ(names_in(folder.registry() + "/objects"), std::vector<std::string>{sha256_hex(top) + ".json"});
  }
}

TEST(ProgramNamedFiles, ASymbolicLinkToARegularFileIsTaken) {
  RegistryFolder folder;
  folder.put("real/artifact.bin", kArtifact);
  folder.put("real/nested.json", kNested);
  fs::create_symlink("real/artifact.bin", folder.work() + "/artifact.bin");
  fs::create_symlink("real/nested.json", folder.work() + "/nested.json");

  const std::string catalog =
      catalog_json({R"({"identifier": "urn:x:linked", "type": "application/octet-stream", "url": "artifact.bin"})"});
  StoredRegistry(folder.registry()).add("local", folder.file_url("catalog.json"), catalog).write();
  const ProgramResult pulled = folder.run({"pull", "urn:x:linked", "-o", "pulled.bin"});
  EXPECT_EQ(pulled.out, "\u2713 \"urn:x:linked\" written to pulled.bin\n");
  EXPECT_EQ(pulled.err, "");
  EXPECT_EQ(read_file(folder.work() + "/pulled.bin"), kArtifact);

  folder.put("top.json", catalog_json({nested("urn:n", "nested.json")}));
  const ProgramResult added = folder.run({"catalog", "add", "docs", "top.json"});
  EXPECT_EQ(added.out, "Fetching catalog from top.json...\n\u2713 \"docs\" added (1 entries)\n");
  EXPECT_EQ(added.err, "");
}

TEST(ProgramNamedFiles, CatalogAddReadsAFifoThatTheUserNames) {
  RegistryFolder folder;
  const std::string fifo = folder.work() + "/feed";
  ASSERT_TRUE(velmora::testing::make_special_entry("fifo", fifo));
  const std::string catalog = catalog_json({artifact("urn:fed")});
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    EXPECT_EQ(::write(fd, catalog.data(), catalog.size()), static_cast<ssize_t>(catalog.size()));
    ::close(fd);
  });
  const ProgramResult added = folder.run({"catalog", "add", "docs", "feed"});
  // A writer still waiting for its reader (the program never opened the
  // FIFO) is let go.
  const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  ::close(release);

  EXPECT_EQ(added.out, "Fetching catalog from feed...\n\u2713 \"docs\" added (1 entries)\n");
  EXPECT_EQ(added.err, "");
  EXPECT_EQ(added.status, 0);
  EXPECT_EQ(folder.registry_file("objects/" + sha256_hex(catalog) + ".json"), catalog);
}

}  // namespace
}  // namespace velmora::cli::testing
