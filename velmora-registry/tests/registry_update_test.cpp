#include "velmora/registry/registry_update.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "scratch_folder.hpp"
#include "velmora/platform/fs.hpp"
#include "velmora/platform/unique_fd.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;

class RegistryUpdateTest : public testing::ScratchFolderTest {};

// Registers `name` unless the name is taken, and maps its source to `hash`.
std::expected<void, std::string> add_catalog(const fs::path& folder, RegistryState& state, const std::string& name,
                                             const std::string& bytes) {
  if (find_by_name(state.registry.entries, name)) return std::unexpected("taken: " + name);
  const std::string hash = content_hash(bytes).value();
  if (auto stored = store_object(folder, hash, bytes); !stored) return std::unexpected(stored.error().text());
  const std::string source = "https://example.org/" + name;
  state.refs[source] = hash;
  state.registry.entries.push_back(new_registry_entry(kLocalKind, name, object_file_url(folder, hash).value(),
                                                      set_registry_bookkeeping(source, hash, 0))
                                       .value());
  return {};
}

std::string text_of(const RegistryError& e) { return e.text(); }

TEST_F(RegistryUpdateTest, ChangeThatFailsOrChangesNothingCreatesNothing) {
  const fs::path folder = scratch() / "a" / "registry";
  auto refused = update_registry(
      folder, [](RegistryState&) -> std::expected<void, std::string> { return std::unexpected("not found"); }, text_of);
  EXPECT_EQ(refused, std::unexpected(std::string("not found")));
  auto unchanged = update_registry(folder, [](RegistryState&) -> std::expected<void, RegistryError> { return {}; });
  EXPECT_TRUE(unchanged);
  EXPECT_TRUE(listing(scratch()).empty());
}

TEST_F(RegistryUpdateTest, ChangeIsWrittenAndOnlyChangedFilesAreRewritten) {
  const fs::path folder = scratch() / "registry";
  auto added = update_registry(folder, [&](RegistryState& state) -> std::expected<void, RegistryError> {
    state.refs["https://example.org/a"] = std::string(64, 'a');
    return {};
  });
  ASSERT_TRUE(added) << added.error().text();
  EXPECT_EQ(listing(folder), (std::vector<std::string>{"refs.json", "registry.lock"}));
  ASSERT_TRUE(create_objects_folder(folder));
  auto registered = update_registry(
      folder, [&](RegistryState& state) { return add_catalog(folder, state, "one", "{}"); }, text_of);
  ASSERT_TRUE(registered) << registered.error();
  auto state = read_registry_state(folder);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->refs.size(), 2u);
  ASSERT_EQ(state->registry.entries.size(), 1u);
  auto taken = update_registry(
      folder, [&](RegistryState& state) { return add_catalog(folder, state, "ONE", "{}"); }, text_of);
  EXPECT_EQ(taken, std::unexpected(std::string("taken: ONE")));
  ASSERT_TRUE(record_fetched_objects(
      folder, {{}, {{"https://example.org/a", std::string(64, 'b')}, {"x", std::string(64, 'c')}}}));
  auto refs = read_refs(folder);
  ASSERT_TRUE(refs);
  EXPECT_EQ(refs->size(), 3u);
  EXPECT_EQ(refs->at("https://example.org/a"), std::string(64, 'b'));
}

// What writers killed with SIGKILL left: temporary files whose process has
// ended, removed by the next change; those of running processes and files
// of other names stay.
TEST_F(RegistryUpdateTest, NextChangeRemovesTheTemporaryFilesOfKilledWriters) {
  const fs::path folder = scratch() / "registry";
  ASSERT_TRUE(create_objects_folder(folder));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string ended = std::to_string(child);
  const std::string running = std::to_string(::getpid());
  const std::string hash = content_hash("x").value();
  const auto temporary = [](const std::string& target, const std::string& pid) {
    return "." + target + "." + pid + "-0-00112233445566ff.tmp";
  };
  const std::vector<std::string> abandoned = {
      temporary("catalog.json", ended),
      temporary("refs.json", ended),
      "objects/" + temporary(hash + ".json", ended),
  };
  const std::vector<std::string> kept = {
      temporary("catalog.json", running),
      "objects/" + temporary(hash + ".json", running),
      temporary("notes.json", ended),
      temporary(hash + ".json", ended),
      "objects/" + temporary("catalog.json", ended),
      "objects/" + temporary(std::string(64, 'A') + ".json", ended),
  };
  for (const auto& name : abandoned) ASSERT_TRUE(platform::replace_file(folder / name, "x"));
  for (const auto& name : kept) ASSERT_TRUE(platform::replace_file(folder / name, "x"));
  auto changed = update_registry(folder, [](RegistryState& state) -> std::expected<void, RegistryError> {
    state.refs["a"] = std::string(64, 'a');
    return {};
  });
  ASSERT_TRUE(changed) << changed.error().text();
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"objects", "refs.json", "registry.lock"});
  std::ranges::sort(expected);
  EXPECT_EQ(listing(folder), expected);
  // The lock file is the owner's alone, as the registry's other files.
  EXPECT_EQ(fs::status(folder / "registry.lock").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RegistryUpdateTest, FailureToReadTheRegistryIsTheCallersError) {
  ASSERT_TRUE(platform::replace_file(scratch() / "catalog.json", "nonsense"));
  bool ran = false;
  auto result = update_registry(
      scratch(),
      [&](RegistryState&) -> std::expected<void, std::string> {
        ran = true;
        return {};
      },
      [](const RegistryError& e) { return "registry: " + e.text(); });
  EXPECT_FALSE(ran);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "registry: expected ident at line 1 column 2");
}

// Ten processes change the registry at the same moment, several times each:
// every change lands.
TEST_F(RegistryUpdateTest, ConcurrentChangesFromSeparateProcessesAreAllKept) {
  const fs::path folder = scratch() / "registry";
  constexpr int kProcesses = 10;
  constexpr int kChangesEach = 3;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start[1]);
      char byte;
      // All start together, when the parent closes the pipe.
      (void)!::read(start[0], &byte, 1);
      int status = 0;
      if (!create_objects_folder(folder)) status = 1;
      for (int c = 0; c < kChangesEach && status == 0; ++c) {
        const std::string name = "catalog-" + std::to_string(p) + "-" + std::to_string(c);
        auto done = update_registry(
            folder, [&](RegistryState& state) { return add_catalog(folder, state, name, "{\"n\":\"" + name + "\"}"); },
            text_of);
        if (!done) status = 2;
        if (!record_fetched_objects(folder, {{}, {{"extra-" + name, std::string(64, 'e')}}})) status = 3;
      }
      ::_exit(status);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  auto state = read_registry_state(folder);
  ASSERT_TRUE(state) << state.error().text();
  EXPECT_EQ(state->registry.entries.size(), std::size_t{kProcesses * kChangesEach});
  EXPECT_EQ(state->refs.size(), std::size_t{2 * kProcesses * kChangesEach});
  for (int p = 0; p < kProcesses; ++p) {
    for (int c = 0; c < kChangesEach; ++c) {
      const std::string name = "catalog-" + std::to_string(p) + "-" + std::to_string(c);
      EXPECT_TRUE(find_by_name(state->registry.entries, name)) << name;
      EXPECT_TRUE(state->refs.contains("extra-" + name)) << name;
    }
  }
}

// The registry as a crashed writer leaves it: both files read, and hold the
// state of a completed change (refs.json is written before catalog.json, so
// it may be one change ahead); every object holds the bytes its name says.
void expect_whole(const fs::path& folder, std::size_t& entries) {
  auto state = read_registry_state(folder);
  ASSERT_TRUE(state) << state.error().text();
  const std::size_t n = state->registry.entries.size();
  ASSERT_GE(n, entries);
  entries = n;
  EXPECT_TRUE(state->refs.size() == n || state->refs.size() == n + 1) << state->refs.size() << " for " << n;
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(state->registry.entries[i].display_name, "entry-" + std::to_string(i));
  }
  for (const auto& item : fs::directory_iterator(folder / "objects")) {
    const std::string name = item.path().filename().string();
    if (name.starts_with(".")) continue;  // a temporary file of the killed writer
    auto bytes = platform::read_file(item.path());
    ASSERT_TRUE(bytes);
    EXPECT_EQ(content_hash(*bytes).value() + ".json", name);
  }
}

// A writer killed with SIGKILL at many moments: the registry always reads.
//
// Each writer tells the test through a pipe when a change begins (under the
// registry's lock: 'b') and when it has landed ('l'). The first writer is
// killed only once a change of its own has landed; some writers stop
// themselves in the middle of a change and are killed there; the others are
// stopped at a random moment and asked, through a non-blocking flock on the
// lock file, whether they held the lock, before they are killed. The test
// keeps the pipe's reading end open until the writer is gone, so that no
// writer dies of a closed pipe instead of the kill.
TEST_F(RegistryUpdateTest, WriterKilledAtAnyMomentLeavesARegistryThatReads) {
  const fs::path folder = scratch() / "registry";
  ASSERT_TRUE(create_objects_folder(folder));
  constexpr int kRounds = 40;
  std::mt19937 random(20261214);
  std::size_t entries = 0;
  int landed = 0;              // changes that their writer told had landed
  int killed_in_a_change = 0;  // kills that came while the writer held the lock
  for (int round = 0; round < kRounds; ++round) {
    // Every third writer stops itself in its first change, once the change
    // has begun, or once it has also stored its object.
    const bool stops_itself = round % 3 == 1;
    const bool stops_after_storing = round % 6 == 4;
    int events[2];
    ASSERT_EQ(::pipe(events), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(events[0]);
      for (;;) {
        auto changed = update_registry(
            folder,
            [&](RegistryState& state) -> std::expected<void, std::string> {
              (void)!::write(events[1], "b", 1);
              if (stops_itself && !stops_after_storing) ::raise(SIGSTOP);
              const std::string name = "entry-" + std::to_string(state.registry.entries.size());
              // Large enough that writing takes a while.
              auto added = add_catalog(folder, state, name, name + std::string(50'000, 'x'));
              if (stops_itself && stops_after_storing) ::raise(SIGSTOP);
              return added;
            },
            text_of);
        if (changed) (void)!::write(events[1], "l", 1);
      }
    }
    ::close(events[1]);
    const auto next_event = [&] {
      char event = 0;
      return ::read(events[0], &event, 1) == 1 ? event : '\0';
    };
    int status = 0;
    if (stops_itself) {
      ASSERT_EQ(next_event(), 'b');
      ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
      ASSERT_TRUE(WIFSTOPPED(status)) << status;
      ++killed_in_a_change;
    } else {
      if (round == 0) {
        // The first kill comes only after a change has landed.
        char event;
        while ((event = next_event()) != 'l') ASSERT_EQ(event, 'b');
        ++landed;
      }
      // A moment of no meaning: whatever the writer is doing then.
      ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
      ASSERT_EQ(::kill(child, SIGSTOP), 0);
      ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
      ASSERT_TRUE(WIFSTOPPED(status)) << status;
      platform::UniqueFd lock(::open((folder / "registry.lock").c_str(), O_RDWR | O_CLOEXEC));
      ASSERT_GE(lock.get(), 0);
      if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        ASSERT_EQ(errno, EWOULDBLOCK);
        ++killed_in_a_change;
      }
    }
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    for (char event; (event = next_event()) != '\0';) landed += event == 'l';
    ::close(events[0]);
    expect_whole(folder, entries);
  }
  // What was told to have landed is there (a change can land without being
  // told when its writer is killed just after), and kills came both between
  // changes and inside them.
  EXPECT_GT(landed, 0);
  EXPECT_GE(entries, static_cast<std::size_t>(landed));
  EXPECT_GE(killed_in_a_change, kRounds / 3);
  // The next change removes the temporary files that the killed writers left.
  ASSERT_TRUE(record_fetched_objects(folder, {{}, {{"after", std::string(64, 'f')}}}));
  for (const fs::path& dir : {folder, folder / "objects"}) {
    for (const auto& item : fs::directory_iterator(dir)) {
      EXPECT_FALSE(item.path().filename().string().starts_with(".")) << item.path();
    }
  }
}

}  // namespace
}  // namespace velmora::registry
