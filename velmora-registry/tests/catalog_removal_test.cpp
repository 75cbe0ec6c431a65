// Taking a catalog out of the registry, killed at each of its steps: the
// registry always reads whole, every catalog still registered is found with
// all its entries, and an object left over does no harm.

#include "velmora/registry/catalog_removal.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "catalog_commands.hpp"
#include "scratch_folder.hpp"
#include "velmora/registry/bookkeeping.hpp"
#include "velmora/registry/registration.hpp"
#include "velmora/registry/registry_files.hpp"
#include "velmora/registry/registry_folder.hpp"
#include "velmora/registry/registry_update.hpp"
#include "velmora/registry/resolver.hpp"

namespace velmora::registry {
namespace {

namespace fs = std::filesystem;

// The step at which the process that removes is killed.
std::optional<ChangeStep> kill_step;

// Called by the removal at each of its steps. SIGKILL cannot be caught, so no cleanup runs. When
// kill_step is empty it never equals a step, and the removal runs to its end.
void kill_at_step(ChangeStep step) {
  if (step == kill_step) ::raise(SIGKILL);
}

// a.json nests n.json through a relative url, and b.json stands alone, so removing "a" must leave
// the artifacts of "b" whole.
class CatalogRemovalTest : public testing::ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    root = fs::canonical(scratch());
    put("a.json", R"({"specVersion": "1.0", "entries": [{"identifier": "urn:a", "type": "text/plain"},
        {"identifier": "urn:a-n", "type": "application/velmora+json", "url": "n.json"}]})");
    put("n.json", R"({"specVersion": "1.0", "entries": [{"identifier": "urn:n", "type": "text/plain"}]})");
    put("b.json", R"({"specVersion": "1.0", "entries": [{"identifier": "urn:b", "type": "text/plain"}]})");
    ASSERT_TRUE(create_objects_folder(folder()));
  }

  void put(const std::string& name, const std::string& content) const {
    std::ofstream(root / name, std::ios::binary) << content;
  }
  fs::path folder() const { return root / "registry"; }
  std::string url(const std::string& name) const { return "file://" + (root / name).string(); }

  // catalog add of `name` from the file `name`.json.
  void add(const std::string& name) const { testing::add_catalog(folder(), name, url(name + ".json")); }

  // Checks that the registry reads and that an offline walk finds, without
  // a warning, exactly the artifacts of the catalogs registered in it.
  void expect_registry_reads_whole() const {
    // Catalog "a" brings in urn:n through its nested catalog as well as urn:a.
    const std::map<std::string, std::set<std::string>> artifacts = {{"a", {"urn:a", "urn:n"}}, {"b", {"urn:b"}}};
    auto state = read_registry_state(folder());
    ASSERT_TRUE(state) << state.error().text();
    std::set<std::string> expected;
    for (const auto& entry : state->registry.entries) {
      ASSERT_TRUE(entry.display_name);
      expected.insert(artifacts.at(entry.display_name->str()).begin(), artifacts.at(entry.display_name->str()).end());
    }
    auto walker = offline_resolver(folder());
    ASSERT_TRUE(walker);
    // Keeping only non-catalog entries leaves the nested catalog entries themselves out of
    // resolved.
    walker->gathering.keeps = [](const model::CatalogEntry& entry) { return !is_catalog_entry(entry); };
    ASSERT_TRUE(resolve_registry_catalogs(*walker, std::nullopt));
    // Any warning, such as one for a missing object, fails the check.
    EXPECT_EQ(walker->warnings.texts(), std::vector<std::string>{});
    std::set<std::string> found;
    for (const ResolvedEntry& e : walker->resolved) found.insert(e.entry().identifier.str());
    EXPECT_EQ(found, expected);
  }

  fs::path root;
};

TEST_F(CatalogRemovalTest, ARemoveKilledAtAnyStepLeavesARegistryThatReadsWhole) {
  add("a");
  add("b");
  // A snapshot taken with both catalogs added is copied back before each case, so every case
  // starts from the same registry.
  const fs::path original = scratch() / "original";
  fs::copy(folder(), original, fs::copy_options::recursive);
  const std::string object = "objects/" + content_hash(platform::read_file(root / "a.json").value()).value() + ".json";
  struct Case {
    std::string name;
    std::optional<ChangeStep> step;
    bool registered_after;
  };
  // A kill before catalog.json is replaced leaves "a" registered. A kill at the deleting of the
  // object comes after "a" was unregistered, but the object is still there. The run that is not
  // killed removes both.
  for (const Case& c : {Case{"at the replacing of refs.json", ChangeStep::ReplaceRefs, true},
                        Case{"at the replacing of catalog.json", ChangeStep::ReplaceCatalog, true},
                        Case{"at the deleting of the object", ChangeStep::RemoveObject, false},
                        Case{"not at all", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder());
    fs::copy(original, folder(), fs::copy_options::recursive);
    // The removal runs in a forked child, so only the child is killed, and the hook is installed
    // only there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      kill_step = c.step;
      detail::set_change_step_hook(kill_at_step);
      auto removed = remove_catalog(folder(), "a");
      ::_exit(removed && *removed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.step) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    expect_registry_reads_whole();
    EXPECT_EQ(find_by_name(read_registry_state(folder())->registry.entries, "a").has_value(), c.registered_after);
    // Every killed case ends before the object is deleted, so the object still exists exactly when
    // a step was set.
    EXPECT_EQ(fs::exists(folder() / object), c.step != std::nullopt);

    // The registry goes on: "a" is removed (again) and added again.
    ASSERT_TRUE(remove_catalog(folder(), "a"));
    add("a");
    expect_registry_reads_whole();
    // Two entries after the new add show that "a" was not registered twice.
    EXPECT_EQ(read_registry_state(folder())->registry.entries.size(), 2u);
  }
}

}  // namespace
}  // namespace velmora::registry
