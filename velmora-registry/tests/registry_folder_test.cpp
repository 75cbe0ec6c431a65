#include "velmora/registry/registry_folder.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velmora/platform/fs.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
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

fs::path password_home() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? fs::path(entry->pw_dir) : fs::path();
}

TEST(CacheDir, FromTheVariableElseTheHomeFolder) {
  {
    ScopedEnv dir("VELMORA_CACHE_DIR", " /some where/ ");
    EXPECT_EQ(cache_dir(), fs::path(" /some where/ "));
  }
  {
    ScopedEnv dir("VELMORA_CACHE_DIR", "");
    EXPECT_EQ(cache_dir(), fs::path());
  }
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv dir("VELMORA_CACHE_DIR", "/bad\xff");
    EXPECT_EQ(cache_dir(), fs::path("/home/someone/.velmora"));
  }
  ScopedEnv dir("VELMORA_CACHE_DIR", nullptr);
  EXPECT_EQ(cache_dir(), fs::path("/home/someone/.velmora"));
  const fs::path from_database = password_home();
  if (from_database.empty()) GTEST_SKIP() << "the user has no entry in the password database";
  {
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
  ASSERT_TRUE(create_objects_folder(existing / ""));
  EXPECT_EQ(fs::status(existing).permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(existing / "objects").permissions(), owner_only);
  ASSERT_TRUE(create_registry_folder(""));

  ASSERT_TRUE(platform::replace_file(scratch->path() / "file", "x"));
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
  for (const char* file : {"reg/catalog.json", "reg/refs.json", "reg/registry.lock"}) {
    ASSERT_TRUE(platform::replace_file(work / file, "{}"));
  }
  ASSERT_TRUE(platform::replace_file(work / "reg" / "objects" / object, "{}"));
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
  const ScopedWorkingFolder in_work(work);

  struct Case {
    std::string path;
    bool into;
  };
  // Each case with each spelling of the registry folder.
  const auto expect = [](const std::vector<Case>& cases, const std::vector<fs::path>& registries) {
    for (const Case& c : cases) {
      for (const fs::path& registry : registries) {
        EXPECT_EQ(writes_into_registry(registry, c.path), c.into) << c.path << " with the registry " << registry;
      }
    }
  };
  expect(
      {
          {"reg/objects/new", true},
          {"reg/objects/" + object, true},
          {"reg/objects", true},
          {"reg/objects/", true},
          {"reg/./objects//x", true},
          {"reg/catalog.json", true},
          {"reg/refs.json/x", true},
          {"reg/registry.lock", true},
          {"reg/.catalog.json.1-0-0123456789abcdef.tmp", true},
          {(work / "reg/objects/x").string(), true},
          {"to-objects", true},
          {"to-objects/x/y", true},
          {"to-reg/catalog.json", true},
          {"to-stray/x", true},
          {"reg/objects/stray", true},
          {"reg/objects/../catalog.json", true},
          {"beside/../reg/refs.json", true},
          {"reg/new/../objects/x", true},
          {"reg/new/more/../../objects", true},
          {"new/../reg/catalog.json", true},
          {"reg/mylayout", false},
          {"reg/mylayout/x/..", false},
          {"reg/new/../mylayout", false},
          {"reg/objects.bak", false},
          {"reg/Objects", false},  // another name in a folder that tells letter case apart
          {"reg", true},
          {"reg/", true},
          {"reg/.", true},
          {work.string() + "/reg", true},
          {"to-reg", true},
          {"to-reg/./", true},
          {"beside/../reg", true},
          {"reg/new/..", true},
          {"reg/objects/..", true},
          {"to-new-object", true},
          {"to-new-object/x", true},
          {"beside/layout", false},
          {"new/objects/x", false},
          {"to-reg/../beside", false},
          {"reg/..", false},
          {"to-new-beside", false},
          {"loop/objects", false},
      },
      {"reg", work / "reg", "to-reg/"});
  // A registry still to be made, also behind links that lead to it: only a
  // path that makes it and ends there, or goes on to one of its names in
  // it, writes into it.
  expect(
      {
          {"missing/objects/x", true},
          {"missing/catalog.json", true},
          {"./missing//refs.json", true},
          {(work / "missing/registry.lock").string(), true},
          {"beside/../missing/objects", true},
          {"to-missing/objects/lay", true},
          {"to-to-missing/catalog.json", true},
          {"missing", true},
          {"missing/", true},
          {"./missing/.", true},
          {"missing/new/..", true},
          {"to-missing", true},
          {(work / "to-to-missing/").string(), true},
          {"missing/mylayout", false},
          {"to-missing/mylayout", false},
          {"missing/..", false},
          {"beside/missing/objects", false},
          {"loop/objects", false},
      },
      {"missing", work / "missing", "to-reg/../missing", "to-missing", "to-to-missing/", work / "to-to-missing",
       "beside/up-to-missing"});
  expect(
      {
          {"missing/deeper/objects", true},
          {"to-missing/deeper", true},
          {"missing/objects", false},
          {"missing", false},
      },
      {"missing/deeper", "to-missing/deeper"});

  // From inside the objects folder, every new folder is made there.
  const ScopedWorkingFolder in_stray(work / "reg" / "objects" / "stray");
  EXPECT_EQ(writes_into_registry(work / "reg", "x"), true);
  EXPECT_EQ(writes_into_registry(work / "reg", "../../mylayout"), true);  // through the objects folder
  EXPECT_EQ(writes_into_registry(work / "reg", work / "beside" / "x"), false);
}

TEST(ContentHash, IsLowerCaseSha256) {
  EXPECT_EQ(content_hash("").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(is_content_hash(content_hash("x").value()));
  EXPECT_FALSE(is_content_hash(std::string(64, 'A')));
}

}  // namespace
}  // namespace velmora::registry
