// The registry's own files when something else stands in their place: a
// FIFO, a symbolic link, a folder or a socket. Every command ends at once,
// refuses what is no regular file with the path in its message, and
// touches nothing behind a link. And pull and oci pull, which write where
// they are told, never write over one of them, however it is named; nor do
// oci export-layout and oci push write a layout into the registry, at its
// folder itself, or where a registry still to be made will be.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "catalog/registry_fixture.hpp"
#include "support/folder_tree.hpp"
#include "support/registry_server.hpp"
#include "support/special_entries.hpp"

namespace velmora::cli::testing {
namespace {

namespace fs = std::filesystem;
using velmora::testing::tree_of;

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

// Makes the folder `folder` hold `entries` (as `contents` gives them) alone.
void restore(const std::string& folder, const std::map<std::string, std::string>& entries) {
  fs::remove_all(folder);
  fs::create_directory(folder);
  for (const auto& [name, content] : entries) {
    const fs::path path = fs::path(folder) / name;
    if (content == "/") {
      fs::create_directory(path);
    } else if (content.starts_with("-> ")) {
      fs::create_symlink(content.substr(3), path);
    } else {
      std::ofstream(path, std::ios::binary) << content;
    }
  }
}

TEST(ProgramRegistryFiles, PullNeverWritesOverTheRegistrysOwnFiles) {
  // One catalog registered from an image layout, which pull and oci pull
  // both find; its entries' names made from the identifiers are those of
  // the registry's files.
  RegistryFolder dir;
  dir.put("catalog.json", R"({"specVersion": "1.0", "entries": [
    {"identifier": "urn:evil:catalog", "type": "application/json", "data": {"specVersion": "1.0", "entries": []}},
    {"identifier": "urn:evil:refs", "type": "application/json", "data": {}},
    {"identifier": "urn:good:settings", "type": "application/json", "data": {"theme": "dark"}}]})");
  ASSERT_EQ(dir.run({"oci", "export-layout", "catalog.json", "layout"}).status, 0);
  const ProgramResult added = dir.run({"oci", "add", "main", "layout"});
  ASSERT_EQ(added.status, 0) << added.err;
  const std::string registry = dir.registry();
  std::vector<std::string> objects;
  for (const auto& e : fs::directory_iterator(registry + "/objects")) objects.push_back(e.path().filename());
  ASSERT_EQ(objects.size(), 1u);
  const std::string object = "registry/objects/" + objects[0];
  fs::create_symlink(registry + "/catalog.json", dir.work() + "/to-catalog");
  fs::create_symlink(registry, dir.work() + "/registry-link");
  const auto link_hard = [&] { fs::create_hard_link(registry + "/catalog.json", dir.work() + "/hard.json"); };
  link_hard();
  const std::map<std::string, std::string> before = tree_of(registry);
  ASSERT_TRUE(before.contains("catalog.json") && before.contains("refs.json") && before.contains("registry.lock"));

  const std::string settings = "{\n  \"theme\": \"dark\"\n}";
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after the command
    std::string refused;            // the refusal; empty when the pull is written
    bool in_registry = false;       // run in the registry folder with VELMORA_CACHE_DIR empty
    std::vector<Redirect> redirects = {};
    std::string written = {};  // the new file in the registry folder
  };
  const auto over = [](const std::string& path) { return "refusing to write over the registry's file '" + path + "'"; };
  const auto into = [](const std::string& path) {
    return "refusing to write into the registry's folder '" + path + "'";
  };
  const std::vector<Case> cases = {
      {"a name made from the identifier in the registry as the current folder",
       {"urn:evil:catalog"},
       over("catalog.json"),
       true},
      {"refs.json made from the identifier", {"urn:evil:refs"}, over("refs.json"), true},
      {"the current folder named", {"urn:evil:catalog", "-o", "."}, into("."), true},
      {"the registry folder named", {"urn:evil:catalog", "-o", "registry"}, into("registry")},
      {"catalog.json named", {"urn:good:settings", "-o", "registry/catalog.json"}, over("registry/catalog.json")},
      {"refs.json named", {"urn:good:settings", "-o", "registry/refs.json"}, over("registry/refs.json")},
      {"the lock named", {"urn:good:settings", "-o", "registry/registry.lock"}, over("registry/registry.lock")},
      {"a link to catalog.json", {"urn:good:settings", "-o", "to-catalog"}, over("to-catalog")},
      {"a hard link to catalog.json", {"urn:good:settings", "-o", "hard.json"}, over("hard.json")},
      {"a link to the registry folder",
       {"urn:good:settings", "-o", "registry-link/catalog.json"},
       over("registry-link/catalog.json")},
      {"a stored object", {"urn:evil:catalog", "-o", object}, over(object)},
      {"a new name among the objects",
       {"urn:good:settings", "-o", "registry/objects/new.json"},
       over("registry/objects/new.json")},
      {"the objects folder named",
       {"urn:good:settings", "-o", "registry/objects"},
       over("registry/objects/settings.json")},
      {"a way out of the objects folder",
       {"urn:good:settings", "-o", "registry/objects/../refs.json"},
       over("registry/objects/../refs.json")},
      {"a writer's temporary file",
       {"urn:good:settings", "-o", "registry/.catalog.json.1-0-0123456789abcdef.tmp"},
       over("registry/.catalog.json.1-0-0123456789abcdef.tmp")},
      {"a descriptor open on catalog.json",
       {"urn:good:settings", "-o", "/dev/fd/3"},
       over("/dev/fd/3"),
       false,
       {Redirect{3, "registry/catalog.json", true}}},
      {"another name in the registry folder is written", {"urn:good:settings"}, "", true, {}, "settings.json"},
      {"a name that differs in letter case alone is another file here",
       {"urn:good:settings", "-o", "registry/CATALOG.JSON"},
       "",
       false,
       {},
       "CATALOG.JSON"},
  };
  for (const std::vector<std::string>& command : {std::vector<std::string>{"pull"}, {"oci", "pull"}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command.size() == 1 ? "pull" : "oci pull") + ": " + c.name);
      ProgramRun run;
      run.args = command;
      run.args.insert(run.args.end(), c.args.begin(), c.args.end());
      run.env = {{"VELMORA_CACHE_DIR", c.in_registry ? "" : registry}};
      run.redirects = c.redirects;
      const ProgramResult result = run_program_in(run, c.in_registry ? registry : dir.work());
      if (c.refused.empty()) {
        const std::string shown = c.in_registry ? c.written : "registry/" + c.written;
        EXPECT_EQ(result.out, "\u2713 \"urn:good:settings\" written to " + shown + "\n");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
      } else {
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "error: " + c.refused + "\n");
        EXPECT_EQ(result.status, 1);
      }
      std::map<std::string, std::string> after = tree_of(registry);
      if (!c.written.empty()) {
        EXPECT_EQ(after[c.written], settings);
        after.erase(c.written);
        fs::remove(registry + "/" + c.written);
      }
      EXPECT_EQ(after, before);
      if (after != before) {
        // The next case starts from the registry as it was.
        restore(registry, before);
        fs::remove(dir.work() + "/hard.json");
        link_hard();
      }
    }
  }
}

// The registry folder, however it is named, is no folder that pull and oci
// pull write a file into; a new folder beside it is.
TEST(ProgramRegistryFiles, TheRegistryFolderIsNoFolderToPullInto) {
  RegistryFolder dir;
  dir.put("catalog.json", catalog_json({R"({"identifier": "urn:good:settings", "type": "text/plain", "data": "x"})"}));
  ASSERT_EQ(dir.run({"oci", "export-layout", "catalog.json", "layout"}).status, 0);
  ASSERT_EQ(dir.run({"oci", "add", "main", "layout"}).status, 0);
  const std::string registry = dir.registry();
  fs::create_directory_symlink(registry, dir.work() + "/registry-link");
  fs::create_directory(dir.work() + "/elsewhere");
  const std::map<std::string, std::string> before = tree_of(registry);
  for (const std::vector<std::string>& command : {std::vector<std::string>{"pull"}, {"oci", "pull"}}) {
    for (const std::string& folder :
         {std::string("registry"), std::string("registry/"), std::string("registry/."), std::string("./registry//"),
          std::string("registry-link"), std::string("elsewhere/../registry"), registry}) {
      SCOPED_TRACE((command.size() == 1 ? "pull -o " : "oci pull -o ") + folder);
      std::vector<std::string> args = command;
      args.insert(args.end(), {"urn:good:settings", "-o", folder});
      const ProgramResult result = dir.run(args);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "error: refusing to write into the registry's folder '" + folder + "'\n");
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(tree_of(registry), before);
    }
    std::vector<std::string> args = command;
    args.insert(args.end(), {"urn:good:settings", "-o", "elsewhere"});
    const ProgramResult beside = dir.run(args);
    EXPECT_EQ(beside.out, "\u2713 \"urn:good:settings\" written to elsewhere/settings.txt\n");
    EXPECT_EQ(beside.err, "");
    EXPECT_EQ(beside.status, 0);
    EXPECT_EQ(read_file(dir.work() + "/elsewhere/settings.txt"), "\"x\"");
    fs::remove(dir.work() + "/elsewhere/settings.txt");
  }
}

TEST(ProgramRegistryFiles, LayoutsAreNeverWrittenIntoTheRegistry) {
  RegistryFolder dir;
  // Entries with their data, as packing takes them.
  dir.put("a.json", catalog_json({R"({"identifier": "urn:a", "type": "text/plain", "data": "a"})"}));
  const std::string other = catalog_json({artifact("urn:q")});
  dir.put("q.json", other);
  ASSERT_EQ(dir.run({"catalog", "add", "x", "a.json"}).status, 0);
  const std::string registry = dir.registry();
  fs::create_directory(dir.work() + "/tmp");
  fs::create_directories(dir.work() + "/elsewhere/inner");
  fs::create_symlink(registry, dir.work() + "/registry-link");
  // A path that names the registry's objects folder only when read by its
  // letters: the system walks it into "elsewhere".
  fs::create_symlink("elsewhere/inner", dir.work() + "/deep");
  // A registry still to be made, behind a link to a folder that does not
  // exist yet.
  fs::create_symlink("new-registry", dir.work() + "/registry-to-be");
  const std::map<std::string, std::string> before = tree_of(registry);
  ASSERT_TRUE(before.contains("catalog.json") && before.contains("refs.json") && before.contains("objects"));
  const std::vector<std::string> everything = listing(dir.work());

  // The layout folder, what the refusal names (nothing: none, the layout is
  // written), where a written layout lands in the registry folder (empty:
  // none is written, or beside it), and the registry folder
  // (VELMORA_CACHE_DIR in the working folder).
  enum class Refusal { None, File, Folder };
  struct Case {
    std::string folder;
    Refusal refused = Refusal::File;
    std::string in_registry = {};
    std::string registry = "registry";
  };
  const std::vector<Case> cases = {
      {"registry/objects/new"},
      {"registry/objects/" + sha256_hex(other) + ".json"},
      {"registry/objects"},
      {"registry/catalog.json"},
      {"registry/refs.json"},
      {"registry-link/objects/new"},
      {"elsewhere/../registry/catalog.json"},
      {"registry/new/../objects/new"},
      {"registry", Refusal::Folder},
      {"registry/", Refusal::Folder},
      {"registry/.", Refusal::Folder},
      {"registry-link", Refusal::Folder},
      {"elsewhere/../registry", Refusal::Folder},
      {"registry/new/..", Refusal::Folder},
      {"new-registry/objects/lay", Refusal::File, {}, "registry-to-be"},
      {"registry-to-be/objects/lay", Refusal::File, {}, "registry-to-be"},
      {"new-registry", Refusal::Folder, {}, "registry-to-be"},
      {"registry-to-be/", Refusal::Folder, {}, "registry-to-be"},
      {"registry/mylayout", Refusal::None, "mylayout"},
      {"deep/../registry/objects/lay", Refusal::None},
      {"mylayout", Refusal::None},
      {"mylayout", Refusal::None, {}, "registry-to-be"},
  };
  // Each command, with what it prints when it writes the layout at `folder`.
  struct Command {
    std::string name;
    std::vector<std::string> args;  // the folder goes after them
    std::string (*written)(const std::string& folder);
  };
  const std::vector<Command> commands = {
      {"oci export-layout",
       {"oci", "export-layout", "a.json"},
       [](const std::string& folder) { return "exported OCI image layout to '" + folder + "' with tag 'latest'\n"; }},
      {"oci push",
       {"oci", "push", "a.json", "x/y:z", "--to-oci-layout-path"},
       [](const std::string&) { return std::string("Copied [registry] LAYOUT:latest => x/y:z\n"); }},
  };
  const std::string log = dir.work() + "/oras.log";
  for (const Command& command : commands) {
    for (const Case& c : cases) {
      SCOPED_TRACE(command.name + " " + c.folder);
      std::vector<std::string> args = command.args;
      args.push_back(c.folder);
      ProgramRun run;
      run.args = args;
      run.env = {{"TMPDIR", dir.work() + "/tmp"},
                 {"STANDIN_LOG", log},
                 {"VELMORA_ORAS_BIN", velmora::testing::standin_folder() + "/oras"},
                 {"VELMORA_CACHE_DIR", dir.work() + "/" + c.registry}};
      ProgramResult result = run_program_in(run, dir.work());
      std::map<std::string, std::string> after = tree_of(registry);
      if (c.refused != Refusal::None) {
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.refused == Refusal::Folder
                                  ? "error: refusing to write into the registry's folder '" + c.folder + "'\n"
                                  : "error: refusing to write over the registry's file '" + c.folder + "'\n");
        EXPECT_EQ(result.status, 1);
        EXPECT_FALSE(fs::exists(log)) << "oras ran";
        EXPECT_EQ(listing(dir.work()), everything);
      } else {
        result.out = std::regex_replace(result.out, std::regex("[^ ]*/velmora-oras-layout-[0-9]+-[0-9]+"), "LAYOUT");
        EXPECT_EQ(result.out, command.written(c.folder));
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.status, 0);
        const fs::path written = fs::path(dir.work()) / c.folder;
        EXPECT_TRUE(fs::is_regular_file(written / "index.json") && fs::is_regular_file(written / "oci-layout"));
        fs::remove_all(written);
        std::erase_if(after, [&](const auto& entry) {
          return !c.in_registry.empty() && fs::path(entry.first).begin()->string() == c.in_registry;
        });
      }
      EXPECT_EQ(after, before);
      // The next case starts from the working folder as it was.
      if (after != before) restore(registry, before);
      fs::remove(log);
      fs::remove_all(dir.work() + "/new-registry");
      fs::remove_all(dir.work() + "/elsewhere/registry");
    }
  }
  // The catalog whose object name a layout folder had is registered as any other.
  const ProgramResult added = dir.run({"catalog", "add", "q", "q.json"});
  EXPECT_EQ(added.err, "");
  EXPECT_EQ(added.status, 0);
}

}  // namespace
}  // namespace velmora::cli::testing
