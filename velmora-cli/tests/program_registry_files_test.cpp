// The registry's own files when something else stands in their place: a
// FIFO, a symbolic link, a folder or a socket. Every command ends at once,
// refuses what is no regular file with the path in its message, and
// touches nothing behind a link.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog/registry_fixture.hpp"
#include "support/special_entries.hpp"

namespace velmora::cli::testing {
namespace {

namespace fs = std::filesystem;

const std::string kCatalog = catalog_json({artifact("urn:a")});

// Puts an entry of `kind` at `path` in place of what is there; a link
// points to `target`.
void make_special(const std::string& kind, const fs::path& path, const fs::path& target) {
  fs::remove(path);
  ASSERT_TRUE(velmora::testing::make_special_entry(kind, path, target));
}

// What reading a registry file of `kind` at `path` fails with.
std::string read_refusal(const std::string& kind, const std::string& path) {
  if (kind == "link") return "'" + path + "' is a symbolic link";
  if (kind == "folder") return "Is a directory";
  return "'" + path + "' is not a regular file";
}

// What storing an object over an entry of `kind` at `path` fails with.
std::string store_refusal(const std::string& kind, const std::string& path) {
  return "'" + path + "' " + (kind == "link" ? "is a symbolic link" : "is not a regular file");
}

struct Expected {
  std::string out;
  std::string err;
  int status = 1;
};

// Every path below `folder`, sorted.
std::vector<std::string> listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(folder)) names.push_back(item.path());
  std::ranges::sort(names);
  return names;
}

TEST(ProgramRegistryFiles, SpecialFilesAreRefusedAtOnceAndNothingBehindALinkIsTouched) {
  const std::string hash = sha256_hex(kCatalog);
  const std::string object = "objects/" + hash + ".json";
  const std::string fetching = "Fetching catalog from b.json...\n";
  const std::vector<std::vector<std::string>> commands = {
      {"catalog", "list"}, {"catalog", "add", "y", "b.json"}, {"catalog", "remove", "x"}, {"search", "urn"}};
  // What list and search print for the registry as it was.
  struct Baseline {
    std::string listed;
    std::string found;
  };
  // The outcome of a command with the registry file at `path` of `kind`.
  using Outcome = std::function<Expected(const std::string& kind, const std::string& path, const Baseline&)>;
  using Refusal = std::string (*)(const std::string&, const std::string&);
  const auto fails = [](std::string out, Refusal refusal) -> Outcome {
    return [out, refusal](const std::string& kind, const std::string& path, const Baseline&) {
      return Expected{out, "error: " + refusal(kind, path) + "\n"};
    };
  };
  const Outcome lists = [](const std::string&, const std::string&, const Baseline& b) {
    return Expected{b.listed, "", 0};
  };
  const Outcome finds = [](const std::string&, const std::string&, const Baseline& b) {
    return Expected{b.found, "", 0};
  };
  const Outcome removes_object = [](const std::string& kind, const std::string&, const Baseline&) {
    // What stands in the object's place goes with the catalog; a folder stays.
    if (kind == "folder") return Expected{"", "error: Is a directory\n"};
    return Expected{"\u2713 \"x\" removed.\n", "", 0};
  };
  const Outcome skips_object = [&](const std::string& kind, const std::string& path, const Baseline&) {
    return Expected{"No entries found matching \"urn\".\n",
                    "warning: skipping nested catalog \"" + local_urn("x") + "\": cannot read cached catalog " + hash +
                        ": " + read_refusal(kind, path) + "\n",
                    0};
  };
  struct FileCase {
    std::string file;
    std::vector<Outcome> outcomes;  // one per command
  };
  const std::vector<FileCase> files = {
      {"catalog.json",
       {fails("", read_refusal), fails("", read_refusal), fails("", read_refusal), fails("", read_refusal)}},
      {"refs.json", {lists, fails(fetching, read_refusal), fails("", read_refusal), fails("", read_refusal)}},
      {object, {lists, fails(fetching, store_refusal), removes_object, skips_object}},
      {"registry.lock", {lists, fails(fetching, read_refusal), fails("", read_refusal), finds}},
  };
  for (const FileCase& file : files) {
    for (const std::string kind : {"fifo", "link", "folder", "socket"}) {
      for (std::size_t c = 0; c < commands.size(); ++c) {
        SCOPED_TRACE(file.file + " as a " + kind + ": " + commands[c][0] + " " + commands[c][1]);
        RegistryFolder folder;
        folder.put("a.json", kCatalog);
        folder.put("b.json", kCatalog);
        folder.put("outside/file", kCatalog);
        ASSERT_EQ(folder.run({"catalog", "add", "x", "a.json"}).status, 0);
        const Baseline baseline{folder.run({"catalog", "list"}).out, folder.run({"search", "urn"}).out};
        const std::string path = folder.registry() + "/" + file.file;
        // A link to a file outside with the same content, or to nothing.
        make_special(kind, path, folder.work() + (file.file == "registry.lock" ? "/outside/missing" : "/outside/file"));
        const std::vector<std::string> before = listing(folder.work());

        const ProgramResult result = folder.run(commands[c]);
        const Expected expected = file.outcomes[c](kind, path, baseline);
        EXPECT_EQ(result.out, expected.out);
        EXPECT_EQ(result.err, expected.err);
        EXPECT_EQ(result.status, expected.status);
        EXPECT_EQ(read_file(folder.work() + "/outside/file"), kCatalog);
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder.work() + "/outside/missing")));
        if (result.status != 0) {
          EXPECT_EQ(listing(folder.work()), before);
        }
      }
    }
  }
}

}  // namespace
}  // namespace velmora::cli::testing
