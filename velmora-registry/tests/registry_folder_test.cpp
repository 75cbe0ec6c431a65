/*
 * Tests how the registry folder's paths are worked out and guarded. It covers where the cache
 * directory comes from, how content hashes name objects, which names belong to the registry, and
 * how folders are created owner-only. It also covers whether a path, resolved through dot parts
 * and symbolic links, writes into the registry. The last test checks a path with
 * check_folder_path, changes the file system, then makes the folder with make_pending_folder,
 * which works from what the check held and refuses links met on the way. Two scoped helpers set an
 * environment variable or the working folder and restore it when destroyed.
 */
#include "velmora/registry/registry_folder.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../../platform/tests/support/folder_tree.hpp"
#include "velmora/platform/fs.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;
using velmora::testing::tree_of;

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is saved before changing the variable; a null value unsets it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Restores the saved value, or unsets the variable if it had none. name_ is the caller's
  // pointer, so that string must outlive this object.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The current user's home folder from the password database, or an empty path when there is no
// entry or no home field.
fs::path password_home() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? fs::path(entry->pw_dir) : fs::path();
}

TEST(CacheDir, FromTheVariableElseTheHomeFolder) {
  {
    // The variable is used as given, spaces included.
    ScopedEnv dir("VELMORA_CACHE_DIR", " /some where/ ");
    EXPECT_EQ(cache_dir(), fs::path(" /some where/ "));
  }
  {
    // An empty value gives an empty path, not the home fallback.
    ScopedEnv dir("VELMORA_CACHE_DIR", "");
    EXPECT_EQ(cache_dir(), fs::path());
  }
  ScopedEnv home("HOME", "/home/someone");
  {
    // A value holding a byte that is not valid UTF-8 is passed over, and the home folder is used
    // instead.
    ScopedEnv dir("VELMORA_CACHE_DIR", "/bad\xff");
    EXPECT_EQ(cache_dir(), fs::path("/home/someone/.velmora"));
  }
  ScopedEnv dir("VELMORA_CACHE_DIR", nullptr);
  EXPECT_EQ(cache_dir(), fs::path("/home/someone/.velmora"));
  const fs::path from_database = password_home();
  // Without a password entry the expected fallback cannot be known, so the rest of the test is
  // skipped.
  if (from_database.empty()) GTEST_SKIP() << "the user has no entry in the password database";
  {
    // An empty or unset HOME falls back to the password database's home folder.
    ScopedEnv empty("HOME", "");
    EXPECT_EQ(cache_dir(), from_database / ".velmora");
  }
  ScopedEnv unset("HOME", nullptr);
  EXPECT_EQ(cache_dir(), from_database / ".velmora");
}

TEST(CacheDir, ErrorText) {
  EXPECT_EQ(RegistryError::cache_dir("cannot determine home directory").text(),
            "cache directory error: cannot determine home directory");
}

TEST(ContentHash, UpperAndLowerCaseNameOneObject) {
  const std::string lower = content_hash("x").value();
  std::string upper = lower;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string mixed = lower;
  mixed[0] = upper[0];
  mixed[63] = upper[63];
  // stored_object_name lower-cases a valid hash and gives nullopt for anything that is not 64 hex
  // digits.
  EXPECT_EQ(stored_object_name(lower), lower);
  EXPECT_EQ(stored_object_name(upper), lower);
  for (const std::string& bad :
       {lower.substr(1), lower + "a", "../" + lower.substr(3), std::string(64, 'g'), std::string()}) {
    EXPECT_EQ(stored_object_name(bad), std::nullopt) << bad;
  }
  struct Case {
    std::string a, b;
    bool same;
  };
  // Valid hashes compare without letter case, but other strings compare exactly: "../x" equals
  // itself but not "../X". Each pair is checked both ways to show the comparison is symmetric.
  for (const Case& c : std::vector<Case>{{lower, lower, true},
                                         {lower, upper, true},
                                         {mixed, upper, true},
                                         {lower, content_hash("y").value(), false},
                                         {"../x", "../x", true},
                                         {"../x", "../X", false},
                                         {lower.substr(1), lower, false},
                                         {"", "", true}}) {
    EXPECT_EQ(names_same_object(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(names_same_object(c.b, c.a), c.same) << c.b << " " << c.a;
  }
}

TEST(RegistryFolder, NewFoldersAreTheOwnersAloneAndExistingOnesStayAsTheyAre) {
  auto scratch = platform::TempDir::create("velmora-registry-folder-test");
  ASSERT_TRUE(scratch);
  ::umask(022);
  const fs::path made = scratch->path() / "parent" / "registry";
  ASSERT_TRUE(create_objects_folder(made));
  const auto owner_only = fs::perms::owner_all;
  EXPECT_EQ(fs::status(made).permissions(), owner_only);
  EXPECT_EQ(fs::status(made / "objects").permissions(), owner_only);
  // A parent is only on the way: it holds nothing of the registry's own.
  EXPECT_EQ(fs::status(scratch->path() / "parent").permissions(), fs::perms(0755));

  const fs::path existing = scratch->path() / "existing";
  fs::create_directory(existing);
  fs::permissions(existing, fs::perms(0755));
  // A trailing separator is accepted. An existing folder keeps its mode, while the objects folder
  // made inside it is owner-only.
  ASSERT_TRUE(create_objects_folder(existing / ""));
  EXPECT_EQ(fs::status(existing).permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(existing / "objects").permissions(), owner_only);
  // An empty path is accepted by create_registry_folder.
  ASSERT_TRUE(create_registry_folder(""));

  ASSERT_TRUE(platform::replace_file(scratch->path() / "file", "x"));
  // A file in the folder's place gives the system's "File exists" error.
  EXPECT_EQ(create_objects_folder(scratch->path() / "file").error().text(), "File exists");
}

TEST(RegistryFolder, ItsOwnNamesAreItsFilesAndTheTemporaryFilesThatReplaceThem) {
  const std::string unique = "1234-0-0123456789abcdef";
  struct Case {
    std::string name;
    bool own;
  };
  for (const Case& c : std::vector<Case>{
           {"catalog.json", true},
           {"refs.json", true},
           {"registry.lock", true},
           {"objects", true},
           {".catalog.json." + unique + ".tmp", true},
           {".refs.json." + unique + ".tmp", true},
           {".registry.lock." + unique + ".tmp", false},  // the lock is never replaced
           {".settings.json." + unique + ".tmp", false},
           {".catalog.json.1234-0-0123456789ABCDEF.tmp", false},
           {".catalog.json." + unique + ".tmp.bak", false},
           {"catalog.json.bak", false},
           {"Catalog.json", false},
           {"settings.json", false},
           {"", false},
       }) {
    EXPECT_EQ(is_registry_file_name(c.name), c.own) << c.name;
  }
}

// Makes `folder` the working folder for the life of the object.
class ScopedWorkingFolder {
 public:
  explicit ScopedWorkingFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
  ~ScopedWorkingFolder() { fs::current_path(old_); }
  // Copying is deleted so the saved folder is restored exactly once.
  ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
  ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

 private:
  fs::path old_;
};

TEST(RegistryFolder, FoldersMadeInsideTheRegistryAreFoundByIdentity) {
  auto scratch = platform::TempDir::create("velmora-registry-folder-test");
  ASSERT_TRUE(scratch);
  const fs::path work = scratch->path();
  const std::string object = content_hash("{}").value() + ".json";
  fs::create_directories(work / "reg" / "objects" / "stray");
  fs::create_directory(work / "beside");
  // These files give each of the registry's own names something on disk; objects/stray is a folder
  // inside objects.
  for (const char* file : {"reg/catalog.json", "reg/refs.json", "reg/registry.lock"}) {
    ASSERT_TRUE(platform::replace_file(work / file, "{}"));
  }
  ASSERT_TRUE(platform::replace_file(work / "reg" / "objects" / object, "{}"));
  // Relative link targets resolve from the folder holding the link, which here is work.
  fs::create_directory_symlink("reg/objects", work / "to-objects");
  fs::create_directory_symlink(work / "reg", work / "to-reg");
  fs::create_directory_symlink("reg/objects/stray", work / "to-stray");
  // Links to folders that do not exist yet, and one that leads to itself.
  fs::create_directory_symlink("reg/objects/new", work / "to-new-object");
  fs::create_directory_symlink("beside/new", work / "to-new-beside");
  fs::create_directory_symlink("missing", work / "to-missing");
  fs::create_directory_symlink(work / "to-missing", work / "to-to-missing");
  fs::create_directory_symlink("../missing", work / "beside" / "up-to-missing");
  fs::create_directory_symlink("new/../loop", work / "loop");
  // From here on, the relative paths in the cases are taken from work.
  const ScopedWorkingFolder in_work(work);

  // As the cases show: None means outside the registry, OwnFile means at or below one of its own
  // names, and Folder means the registry folder itself.
  constexpr RegistryReach kNone = RegistryReach::None;
  constexpr RegistryReach kOwn = RegistryReach::OwnFile;
  constexpr RegistryReach kFolder = RegistryReach::Folder;
  struct Case {
    std::string path;
    RegistryReach reach;
  };
  // Each case with each spelling of the registry folder.
  const auto expect = [](const std::vector<Case>& cases, const std::vector<fs::path>& registries) {
    for (const Case& c : cases) {
      for (const fs::path& registry : registries) {
        EXPECT_EQ(writes_into_registry(registry, c.path), c.reach) << c.path << " with the registry " << registry;
      }
    }
  };
  // Dot parts are resolved against the real tree, so reg/new/../objects reaches objects even
  // though new does not exist. A name the registry does not own, such as mylayout, is None, and
  // reg/objects/.. comes out as OwnFile.
  expect(
      {
          {"reg/objects/new", kOwn},
          {"reg/objects/" + object, kOwn},
          {"reg/objects", kOwn},
          {"reg/objects/", kOwn},
          {"reg/./objects//x", kOwn},
          {"reg/catalog.json", kOwn},
          {"reg/refs.json/x", kOwn},
          {"reg/registry.lock", kOwn},
          {"reg/.catalog.json.1-0-0123456789abcdef.tmp", kOwn},
          {(work / "reg/objects/x").string(), kOwn},
          {"to-objects", kOwn},
          {"to-objects/x/y", kOwn},
          {"to-reg/catalog.json", kOwn},
          {"to-stray/x", kOwn},
          {"reg/objects/stray", kOwn},
          {"reg/objects/../catalog.json", kOwn},
          {"beside/../reg/refs.json", kOwn},
          {"reg/new/../objects/x", kOwn},
          {"reg/new/more/../../objects", kOwn},
          {"new/../reg/catalog.json", kOwn},
          {"reg/mylayout", kNone},
          {"reg/mylayout/x/..", kNone},
          {"reg/new/../mylayout", kNone},
          {"reg/objects.bak", kNone},
          {"reg/Objects", kNone},  // another name in a folder that tells letter case apart
          {"reg", kFolder},
          {"reg/", kFolder},
          {"reg/.", kFolder},
          {work.string() + "/reg", kFolder},
          {"to-reg", kFolder},
          {"to-reg/./", kFolder},
          {"beside/../reg", kFolder},
          {"reg/new/..", kFolder},
          {"reg/objects/..", kOwn},
          {"to-new-object", kOwn},
          {"to-new-object/x", kOwn},
          {"beside/layout", kNone},
          {"new/objects/x", kNone},
          {"to-reg/../beside", kNone},
          {"reg/..", kNone},
          {"to-new-beside", kNone},
          {"loop/objects", kNone},
      },
      {"reg", work / "reg", "to-reg/"});
  // A registry still to be made, also behind links that lead to it: only a
  // path that makes it and ends there, or goes on to one of its names in
  // it, writes into it.
  expect(
      {
          {"missing/objects/x", kOwn},
          {"missing/catalog.json", kOwn},
          {"./missing//refs.json", kOwn},
          {(work / "missing/registry.lock").string(), kOwn},
          {"beside/../missing/objects", kOwn},
          {"to-missing/objects/lay", kOwn},
          {"to-to-missing/catalog.json", kOwn},
          {"missing", kFolder},
          {"missing/", kFolder},
          {"./missing/.", kFolder},
          {"missing/new/..", kFolder},
          {"to-missing", kFolder},
          {(work / "to-to-missing/").string(), kFolder},
          {"missing/mylayout", kNone},
          {"to-missing/mylayout", kNone},
          {"missing/..", kNone},
          {"beside/missing/objects", kNone},
          {"loop/objects", kNone},
      },
      {"missing", work / "missing", "to-reg/../missing", "to-missing", "to-to-missing/", work / "to-to-missing",
       "beside/up-to-missing"});
  // With the registry at missing/deeper, only paths at or below it count; missing itself and
  // missing/objects are outside it.
  expect(
      {
          {"missing/deeper/objects", kOwn},
          {"to-missing/deeper", kFolder},
          {"missing/objects", kNone},
          {"missing", kNone},
      },
      {"missing/deeper", "to-missing/deeper"});

  // From inside the objects folder, every new folder is made there.
  const ScopedWorkingFolder in_stray(work / "reg" / "objects" / "stray");
  // Relative paths now start in reg/objects/stray, so "x" is OwnFile, while an absolute path
  // elsewhere is None.
  EXPECT_EQ(writes_into_registry(work / "reg", "x"), kOwn);
  EXPECT_EQ(writes_into_registry(work / "reg", "../../mylayout"), kOwn);  // through the objects folder
  EXPECT_EQ(writes_into_registry(work / "reg", work / "beside" / "x"), kNone);
}

// A folder path checked, then changed on the way before the folder is made:
// the folder is made from where the path was checked, or not at all when
// the registry is met, which then stays as it was. Below the folder held
// since the check, a name is never followed if it is a link, whoever put
// it there: nothing is made where a link planted meanwhile leads.
TEST(RegistryFolder, AFolderIsMadeFromWhereItsPathWasChecked) {
  auto scratch = platform::TempDir::create("velmora-registry-folder-test");
  ASSERT_TRUE(scratch);
  const fs::path work = scratch->path();
  const fs::path reg = work / "reg";
  ASSERT_TRUE(create_objects_folder(reg));
  ASSERT_TRUE(platform::replace_file(reg / "catalog.json", "{}"));
  ASSERT_TRUE(platform::replace_file(reg / "objects" / (content_hash("{}").value() + ".json"), "{}"));
  fs::create_directory(work / "beside");
  fs::create_directory_symlink("nothing", work / "beside" / "dangling");
  const auto registry_before = tree_of(reg);
  const ScopedWorkingFolder in_work(work);

  // plant gives a change that puts a link at `at` pointing to elsewhere; elsewhere must stay empty
  // after every case.
  const auto plant = [&](const fs::path& at) {
    return [&work, at] { fs::create_directory_symlink(work / "elsewhere", work / at); };
  };
  struct Case {
    std::string name;
    std::string path;
    std::function<void()> change;  // after the check, before the making
    RegistryReach reach;           // at the making
    std::string made = {};         // the folder made, in the working folder
    std::string error = {};        // or why nothing was made
  };
  // Every check sees reach None; the change then runs between check and make. Dot parts apply to
  // the folders as made, e.g. out/a/b/../c/d/../../e makes out/a/e.
  const std::vector<Case> cases = {
      {"an existing folder replaced by a link into the objects", "out/lay",
       [&] {
         fs::rename(work / "out", work / "out.checked");
         fs::create_directory_symlink(reg / "objects", work / "out");
       },
       RegistryReach::None, "out.checked/lay"},
      {"an existing folder replaced by a link to the registry folder", "out",
       [&] {
         fs::rename(work / "out", work / "out.checked");
         fs::create_directory_symlink(reg, work / "out");
       },
       RegistryReach::None, "out.checked"},
      {"a missing folder made a link into the objects", "new/lay",
       [&] { fs::create_directory_symlink(reg / "objects", work / "new"); }, RegistryReach::None, "",
       "'new' is a symbolic link"},
      {"a missing folder made a link to the registry folder", "new",
       [&] { fs::create_directory_symlink(reg, work / "new"); }, RegistryReach::None, "", "'new' is a symbolic link"},
      {"the first missing folder made a link", "out/a/b", plant("out/a"), RegistryReach::None, "",
       "'out/a' is a symbolic link"},
      {"the last missing folder made a link", "out/a/b",
       [&] {
         fs::create_directory(work / "out" / "a");
         plant("out/a/b")();
       },
       RegistryReach::None, "", "'out/a/b' is a symbolic link"},
      {"a missing folder in the held working folder made a link", "new/a", plant("new"), RegistryReach::None, "",
       "'new' is a symbolic link"},
      {"a missing folder before .. made a link", "out/a/../b", plant("out/a"), RegistryReach::None, "",
       "'out/a' is a symbolic link"},
      {"a missing folder made a link, a password on its path", "x://u:S3cretPw@h/a/b",
       [&] {
         // The path looks like a URL with a password. The expected error shows the part between
         // the colon and "@" as ***.
         fs::create_directories(work / "x:" / "u:S3cretPw@h");
         plant("x:/u:S3cretPw@h/a")();
       },
       RegistryReach::None, "", "'x://u:***@h/a' is a symbolic link"},
      {"a missing folder made a file", "./out//a/b",
       [&] { ASSERT_TRUE(platform::replace_file(work / "out" / "a", "")); }, RegistryReach::None, "",
       "'./out//a' is not a folder"},
      {"nothing changed", "beside/a/b/../c", [] {}, RegistryReach::None, "beside/a/c"},
      {"nothing changed, .. after a missing folder", "out/a/../b", [] {}, RegistryReach::None, "out/b"},
      {"nothing changed, .. past the held folder", "beside/n/../../out/m", [] {}, RegistryReach::None, "out/m"},
      {"nothing changed, .. back to folders left twice", "out/a/b/../c/d/../../e", [] {}, RegistryReach::None,
       "out/a/e"},
      {"nothing changed, .. back to the held folder and past it", "out/a/b/../../../beside/f/../g", [] {},
       RegistryReach::None, "beside/g"},
  };
  // Each case recreates out and elsewhere, checks, changes, then makes. The registry tree must
  // equal its state before in every case, so no change lets a folder be made inside it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directory(work / "out");
    fs::create_directory(work / "elsewhere");
    auto checked = check_folder_path(reg, c.path);
    ASSERT_TRUE(checked);
    ASSERT_EQ(checked->reach, RegistryReach::None);
    c.change();
    auto made = make_pending_folder(reg, std::move(checked->pending));
    EXPECT_EQ(tree_of(reg), registry_before);
    EXPECT_TRUE(fs::is_empty(work / "elsewhere")) << "made where a planted link leads";
    if (!c.error.empty()) {
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().text, c.error);
    } else {
      ASSERT_TRUE(made) << made.error().text;
      EXPECT_EQ(made->reach, c.reach);
    }
    // When a folder is expected, the returned descriptor and the path in work must name the same
    // file by their stat results, which shows the folder was made where it was checked.
    if (!c.made.empty()) {
      struct stat opened {};
      struct stat there {};
      ASSERT_EQ(::fstat(made->fd.get(), &opened), 0);
      ASSERT_EQ(::lstat((work / c.made).c_str(), &there), 0);
      EXPECT_TRUE(platform::same_file(opened, there));
    } else if (made) {
      EXPECT_LT(made->fd.get(), 0);
    }
    // These names are cleared so the next case starts from the same tree.
    for (const char* name : {"out", "out.checked", "new", "elsewhere", "x:"}) fs::remove_all(work / name);
  }

  // A path refused when it is checked holds nothing.
  auto refused = check_folder_path(reg, "reg/objects/lay");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reach, RegistryReach::OwnFile);
  // A path refused at the check holds no descriptor in pending.from.
  EXPECT_LT(refused->pending.from.get(), 0);
  // A link to nothing is not made through, as mkdir makes nothing there.
  auto dangling = check_folder_path(reg, "beside/dangling/lay");
  ASSERT_TRUE(dangling);
  EXPECT_EQ(dangling->reach, RegistryReach::None);
  auto through = make_pending_folder(reg, std::move(dangling->pending));
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error().text, "'beside/dangling' is a symbolic link");
  EXPECT_FALSE(fs::exists(work / "beside" / "nothing"));
  // Without a registry folder, nothing is looked for.
  auto anywhere = check_folder_path(std::nullopt, "reg/objects/lay");
  ASSERT_TRUE(anywhere);
  EXPECT_EQ(anywhere->reach, RegistryReach::None);
  auto made = make_pending_folder(std::nullopt, std::move(anywhere->pending));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->reach, RegistryReach::None);
  EXPECT_TRUE(fs::is_directory(reg / "objects" / "lay"));
}

TEST(ContentHash, IsLowerCaseSha256) {
  EXPECT_EQ(content_hash("").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // A content hash is 64 lower-case hex digits; an all upper-case string is not one.
  EXPECT_TRUE(is_content_hash(content_hash("x").value()));
  EXPECT_FALSE(is_content_hash(std::string(64, 'A')));
}

}  // namespace
}  // namespace velmora::registry
