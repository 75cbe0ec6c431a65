// Registry changes from several processes at once, and processes killed in
// the middle of catalog add: no mapping is lost and the registry stays
// readable.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "catalog/registry_fixture.hpp"

namespace velmora::cli::testing {
namespace {

TEST(ProgramCatalogStress, TenConcurrentAddsAllLand) {
  RegistryFolder folder;
  constexpr int kCount = 10;
  for (int i = 0; i < kCount; ++i) {
    folder.put("c" + std::to_string(i) + "/top.json",
               catalog_json({artifact("urn:a" + std::to_string(i)), nested("urn:n", "n.json")}));
    folder.put("c" + std::to_string(i) + "/n.json", catalog_json({artifact("urn:n" + std::to_string(i))}));
  }
  std::vector<ProgramResult> results(kCount);
  std::vector<std::thread> runs;
  for (int i = 0; i < kCount; ++i) {
    runs.emplace_back([&, i] {
      const std::string n = std::to_string(i);
      results[static_cast<std::size_t>(i)] = folder.run({"catalog", "add", "name" + n, "c" + n + "/top.json"});
    });
  }
  for (std::thread& run : runs) run.join();
  for (int i = 0; i < kCount; ++i) {
    const ProgramResult& r = results[static_cast<std::size_t>(i)];
    EXPECT_EQ(r.err, "") << i;
    EXPECT_EQ(r.out, "Fetching catalog from c" + std::to_string(i) + "/top.json...\n\u2713 \"name" + std::to_string(i) +
                         "\" added (2 entries)\n");
  }
  const std::string registry = folder.registry_file("catalog.json");
  const std::string refs = folder.registry_file("refs.json");
  for (int i = 0; i < kCount; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_NE(registry.find("\"displayName\": \"name" + n + "\""), std::string::npos) << n;
    for (const std::string file : {"/top.json", "/n.json"}) {
      EXPECT_NE(refs.find("\"" + folder.file_url("c" + n + file) + "\""), std::string::npos) << n << file;
    }
  }
  EXPECT_EQ(folder.refs_lines().size(), 2u + 2 * kCount);
}

TEST(ProgramCatalogStress, AddKilledAtAnyMomentLeavesARegistryThatListReads) {
  RegistryFolder folder;
  std::vector<std::string> nested_entries;
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(i);
    folder.put("n" + n + ".json", catalog_json({artifact("urn:x" + n)}));
    nested_entries.push_back(nested("urn:n" + n, "n" + n + ".json"));
  }
  folder.put("top.json", catalog_json(nested_entries));
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> delay_us(0, 15000);
  for (int round = 0; round < 40; ++round) {
    const std::string name = "name" + std::to_string(round);
    // Each round registers the same file under a new name: a name whose add
    // survived blocks only its own round's source, so it is removed first.
    const ProgramResult removed = folder.run({"catalog", "remove", folder.file_url("top.json")});
    ASSERT_TRUE(removed.status == 0 || removed.err.starts_with("error: catalog not found: ")) << removed.err;
    const pid_t pid = folder.start({"catalog", "add", name, "top.json"});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const ProgramResult listed = folder.run({"catalog", "list"});
    ASSERT_EQ(listed.status, 0) << "round " << round << ": " << listed.err;
    ASSERT_EQ(listed.err, "");
  }
  // What the killed commands left behind does not stand in the way of the next.
  (void)folder.run({"catalog", "remove", folder.file_url("top.json")});
  const ProgramResult added = folder.run({"catalog", "add", "last", "top.json"});
  EXPECT_EQ(added.out, "Fetching catalog from top.json...\n\u2713 \"last\" added (20 entries)\n");
  EXPECT_EQ(added.err, "");
}

}  // namespace
}  // namespace velmora::cli::testing
