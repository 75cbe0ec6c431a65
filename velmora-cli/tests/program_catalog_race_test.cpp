// Registry changes that meet: each interleaving is forced, not hoped for.
// The test holds the registry's lock while commands start, waits until each
// waits for the lock (the kernel's list of locks says so), and stops a
// waiting command (SIGSTOP) so that another can run to its end first.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalog/registry_fixture.hpp"

namespace velmora::cli::testing {
namespace {

namespace fs = std::filesystem;

// The registry's lock, held by the test until released.
class HeldLock {
 public:
  explicit HeldLock(const RegistryFolder& folder) {
    fs::create_directories(folder.registry());
    fd_ = ::open((folder.registry() + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) ADD_FAILURE() << "cannot lock the registry";
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A command started in the background, its output in a file.
class Background {
 public:
  Background(const RegistryFolder& folder, std::vector<std::string> args)
      : log_(folder.work() + "/log-" + std::to_string(++count_)) {
    const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = folder.start(std::move(args), {}, fd);
    ::close(fd);
  }

  // Returns once the command waits for the registry's lock. A command that
  // ends before it does fails the test.
  void wait_until_waiting_for_lock() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!waits_for_lock()) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        FAIL() << "the command ended before it waited for the lock: " << read_file(log_);
      }
      if (std::chrono::steady_clock::now() > give_up) FAIL() << "the command never waited for the lock";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Stops the command and returns once it is stopped.
  void stop() {
    ::kill(pid_, SIGSTOP);
    int status = 0;
    ASSERT_EQ(::waitpid(pid_, &status, WUNTRACED), pid_);
    ASSERT_TRUE(WIFSTOPPED(status));
  }
  void resume() { ::kill(pid_, SIGCONT); }
  // Waits for the end; standard output and error as one text.
  std::pair<int, std::string> finish() {
    int status = 0;
    while (pid_ > 0 && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(log_)};
  }

 private:
  // Whether /proc/locks lists the command as blocked on a lock.
  bool waits_for_lock() const {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      std::istringstream fields(line);
      std::string number, arrow, kind, advisory, mode, pid;
      fields >> number >> arrow >> kind >> advisory >> mode >> pid;
      if (arrow == "->" && kind == "FLOCK" && pid == std::to_string(pid_)) return true;
    }
    return false;
  }

  static inline int count_ = 0;
  std::string log_;
  pid_t pid_ = -1;
};

const std::string kContent = catalog_json({artifact("urn:a")});

TEST(ProgramCatalogRace, TwoAddsOfOneSourceRegisterIt) {
  RegistryFolder folder;
  folder.put("c.json", kContent);
  HeldLock lock(folder);
  // Both have passed their first look at the registry when they wait.
  Background one(folder, {"catalog", "add", "one", "c.json"});
  one.wait_until_waiting_for_lock();
  Background two(folder, {"catalog", "add", "two", "c.json"});
  two.wait_until_waiting_for_lock();
  lock.release();
  const auto [one_status, one_out] = one.finish();
  const auto [two_status, two_out] = two.finish();
  ASSERT_EQ(one_status + two_status, 1) << one_out << two_out;
  const std::string winner = one_status == 0 ? "one" : "two";
  EXPECT_EQ(one_status == 0 ? two_out : one_out,
            "Fetching catalog from c.json...\nerror: URL is already registered as \"" + winner +
                "\". Use `velmora catalog update " + winner + "` to refresh it.\n");
  EXPECT_EQ(mask_times(folder.registry_file("catalog.json")),
            folder.expected_registry({{winner, folder.file_url("c.json"), sha256_hex(kContent), 1}}));
}

TEST(ProgramCatalogRace, AnAddKeepsItsObjectWhenARemoveDeletesItMeanwhile) {
  RegistryFolder folder;
  folder.put("x.json", kContent);
  folder.put("y.json", kContent);
  ASSERT_EQ(folder.run({"catalog", "add", "x", "x.json"}).status, 0);
  const std::string object = "objects/" + sha256_hex(kContent) + ".json";
  // The add has stored its object (there already) and waits; x's removal
  // runs to its end and deletes the object no registered catalog uses yet.
  HeldLock lock(folder);
  Background add(folder, {"catalog", "add", "y", "y.json"});
  add.wait_until_waiting_for_lock();
  add.stop();
  lock.release();
  const ProgramResult removed = folder.run({"catalog", "remove", "x"});
  EXPECT_EQ(removed.out, "\u2713 \"x\" removed.\n");
  EXPECT_FALSE(folder.has_registry_file(object));
  add.resume();
  EXPECT_EQ(add.finish(),
            std::pair(0, std::string("Fetching catalog from y.json...\n\u2713 \"y\" added (1 entries)\n")));
  EXPECT_EQ(folder.registry_file(object), kContent);
  EXPECT_EQ(mask_times(folder.registry_file("catalog.json")),
            folder.expected_registry({{"y", folder.file_url("y.json"), sha256_hex(kContent), 1}}));
  EXPECT_EQ(folder.refs_lines(),
            (std::vector<std::string>{"  \"" + folder.file_url("y.json") + "\": \"" + sha256_hex(kContent) + "\"", "{",
                                      "}"}));
  // And search reads it.
  EXPECT_EQ(folder.run({"search", "urn:a"}).err, "");
}

TEST(ProgramCatalogRace, AnUpdateKeepsItsObjectWhenARemoveDeletesItMeanwhile) {
  RegistryFolder folder;
  const std::string old_content = catalog_json({artifact("urn:old")});
  folder.put("x.json", kContent);
  folder.put("y.json", old_content);
  ASSERT_EQ(folder.run({"catalog", "add", "x", "x.json"}).status, 0);
  ASSERT_EQ(folder.run({"catalog", "add", "y", "y.json"}).status, 0);
  folder.put("y.json", kContent);
  const std::string object = "objects/" + sha256_hex(kContent) + ".json";
  HeldLock lock(folder);
  Background update(folder, {"catalog", "update", "y"});
  update.wait_until_waiting_for_lock();
  update.stop();
  lock.release();
  EXPECT_EQ(folder.run({"catalog", "remove", "x"}).status, 0);
  EXPECT_FALSE(folder.has_registry_file(object));
  update.resume();
  EXPECT_EQ(update.finish(),
            std::pair(0, "Updating \"y\"... updated (1 entries, hash " + sha256_hex(kContent).substr(0, 8) + ")\n"));
  EXPECT_EQ(folder.registry_file(object), kContent);
  EXPECT_EQ(mask_times(folder.registry_file("catalog.json")),
            folder.expected_registry({{"y", folder.file_url("y.json"), sha256_hex(kContent), 1}}));
}

TEST(ProgramCatalogRace, ARemoveKeepsAnObjectThatAnAddRegisteredMeanwhile) {
  RegistryFolder folder;
  folder.put("x.json", kContent);
  folder.put("y.json", kContent);
  ASSERT_EQ(folder.run({"catalog", "add", "x", "x.json"}).status, 0);
  // The removal waits; y is added with the same content and ends first.
  HeldLock lock(folder);
  Background remove(folder, {"catalog", "remove", "x"});
  remove.wait_until_waiting_for_lock();
  remove.stop();
  lock.release();
  EXPECT_EQ(folder.run({"catalog", "add", "y", "y.json"}).status, 0);
  remove.resume();
  EXPECT_EQ(remove.finish(), std::pair(0, std::string("\u2713 \"x\" removed.\n")));
  EXPECT_EQ(folder.registry_file("objects/" + sha256_hex(kContent) + ".json"), kContent);
}

// The update has fetched "y" from y.json, with the catalog it nests, and
// waits; meanwhile "y" is removed and added again from z.json. The update
// records nothing: neither the registry nor a mapping of what it fetched,
// whether the content it fetched is new or the one recorded (which it does
// not call up to date).
TEST(ProgramCatalogRace, AnUpdateChangesNothingWhenItsCatalogWasRegisteredAgainMeanwhile) {
  const std::string nesting = catalog_json({artifact("urn:new"), nested("urn:n", "n.json")});
  const std::string inner = catalog_json({artifact("urn:in-n")});
  const std::string other = catalog_json({artifact("urn:z")});
  struct Case {
    std::string name;
    std::string added;  // y.json when "y" is added; the update fetches `nesting`
    bool inner_mapped;  // whether the add mapped n.json, which the remove keeps
  };
  const std::vector<Case> cases = {
      {"new content", catalog_json({artifact("urn:old")}), false},
      {"unchanged content", nesting, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryFolder folder;
    folder.put("y.json", c.added);
    folder.put("n.json", inner);
    ASSERT_EQ(folder.run({"catalog", "add", "y", "y.json"}).status, 0);
    folder.put("y.json", nesting);
    folder.put("z.json", other);
    HeldLock lock(folder);
    Background update(folder, {"catalog", "update", "y"});
    update.wait_until_waiting_for_lock();
    update.stop();
    lock.release();
    ASSERT_EQ(folder.run({"catalog", "remove", "y"}).status, 0);
    ASSERT_EQ(folder.run({"catalog", "add", "y", "z.json"}).status, 0);
    const std::string registry = folder.registry_file("catalog.json");
    const std::string refs = folder.registry_file("refs.json");
    update.resume();
    EXPECT_EQ(update.finish(),
              std::pair(1, std::string("Updating \"y\"... error: catalog \"y\" changed while it was being updated\n")));
    EXPECT_EQ(folder.registry_file("catalog.json"), registry);
    EXPECT_EQ(mask_times(registry), folder.expected_registry({{"y", folder.file_url("z.json"), sha256_hex(other), 1}}));
    EXPECT_EQ(folder.registry_file("refs.json"), refs);
    const std::string inner_line = "  \"" + folder.file_url("n.json") + "\": \"" + sha256_hex(inner) + "\",\n";
    EXPECT_EQ(refs, "{\n" + (c.inner_mapped ? inner_line : "") + "  \"" + folder.file_url("z.json") + "\": \"" +
                        sha256_hex(other) + "\"\n}");
  }
}

// "b" nests x.json, the catalog registered as "x". The command that
// registers b (an add, or an update that brings the nesting) has walked
// and stored x.json and waits for the lock; meanwhile x is removed, which
// deletes x.json's object and mapping, since no registered catalog uses
// them yet. b's registration stores the object again and maps x.json to it.
TEST(ProgramCatalogRace, ARegistrationKeepsWhatItNestsWhenARemoveDeletesItMeanwhile) {
  const std::string leaf = catalog_json({artifact("urn:x")});
  const std::string nesting = catalog_json({artifact("urn:b"), nested("urn:b:x", "x.json")});
  struct Case {
    std::string name;
    std::vector<std::vector<std::string>> before;
    std::vector<std::string> command;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"add",
       {{"catalog", "add", "x", "x.json"}},
       {"catalog", "add", "b", "b.json"},
       "Fetching catalog from b.json...\n\u2713 \"b\" added (2 entries)\n"},
      {"update",
       {{"catalog", "add", "x", "x.json"}, {"catalog", "add", "b", "b.json"}},
       {"catalog", "update", "b"},
       "Updating \"b\"... updated (2 entries, hash " + sha256_hex(nesting).substr(0, 8) + ")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryFolder folder;
    folder.put("x.json", leaf);
    folder.put("b.json", catalog_json({artifact("urn:b")}));
    for (const auto& args : c.before) ASSERT_EQ(folder.run(args).status, 0);
    folder.put("b.json", nesting);
    const std::string object = "objects/" + sha256_hex(leaf) + ".json";
    HeldLock lock(folder);
    Background command(folder, c.command);
    command.wait_until_waiting_for_lock();
    command.stop();
    lock.release();
    EXPECT_EQ(folder.run({"catalog", "remove", "x"}).out, "\u2713 \"x\" removed.\n");
    EXPECT_FALSE(folder.has_registry_file(object));
    command.resume();
    EXPECT_EQ(command.finish(), std::pair(0, c.out));
    ASSERT_TRUE(folder.has_registry_file(object));
    EXPECT_EQ(folder.registry_file(object), leaf);
    EXPECT_EQ(folder.refs_lines(), (std::vector<std::string>{
                                       "  \"" + folder.file_url("b.json") + "\": \"" + sha256_hex(nesting) + "\"",
                                       "  \"" + folder.file_url("x.json") + "\": \"" + sha256_hex(leaf) + "\"",
                                       "{",
                                       "}",
                                   }));
    // b's nested entry is found, with no warning.
    const ProgramResult shown = folder.run({"show", "--json", "urn:x"});
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.out, "{\n  \"identifier\": \"urn:x\",\n  \"type\": \"text/plain\"\n}\n");
  }
}

}  // namespace
}  // namespace velmora::cli::testing
