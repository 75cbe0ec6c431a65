// The program under a 64 KiB stack limit: its main thread gets that stack,
// and its helper threads take theirs from the same limit. Every command that
// reads a catalog, writes one, packs one or keeps one in the registry runs
// under it exactly as under the default stack: the same exit status,
// standard output and standard error, and the same files written.
//
// Under the sanitizers frames are far larger and the runtimes need stack of
// their own: these tests are left out of the sanitizer builds.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "program_runner.hpp"
#include "support/folder_tree.hpp"
#include "support/registry_server.hpp"
#include "velmora/platform/process.hpp"

namespace velmora::cli::testing {
namespace {

// Starts the program with a soft stack limit of 64 KiB; the hard limit stays
// as it is.
const std::vector<std::string> kSmallStack{"/usr/bin/prlimit", "--stack=65536:"};

// A command's arguments and, where it writes one, the folder that it writes
// (relative to its working folder).
struct Step {
  std::vector<std::string> args;
  std::optional<std::string> writes;
};

// `text` with the unique part of the names of push's temporary layout
// folders, which the oras stand-in prints, replaced by "N", and the times
// at which the registry took its catalogs (`catalog list`) by "TIME".
std::string normalised(std::string text) {
  constexpr std::string_view kName = "velmora-oras-layout-";
  for (std::size_t at = text.find(kName); at != std::string::npos; at = text.find(kName, at)) {
    at += kName.size();
    const std::size_t end = text.find_first_not_of("0123456789-", at);
    text.replace(at, (end == std::string::npos ? text.size() : end) - at, "N");
  }
  static const std::regex kTime("20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}");
  return std::regex_replace(text, kTime, "TIME");
}

// Whether two outputs are the same, and where they part if not (outputs may
// be hundreds of megabytes long).
::testing::AssertionResult same_text(const std::string& limited, const std::string& plain) {
  if (limited == plain) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < limited.size() && at < plain.size() && limited[at] == plain[at]) ++at;
  return ::testing::AssertionFailure() << fmt::format(
             "{} bytes under the limit, {} without; they part at byte {}: {:?} against {:?}", limited.size(),
             plain.size(), at, limited.substr(at, 80), plain.substr(at, 80));
}

// Runs the commands in order in a working folder of their own, each once as
// it is and once under the small stack (in another folder), with `env`, and
// expects the same outcome; they must succeed.
void expect_same_under_small_stack(const std::vector<Step>& steps,
                                   const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const ScratchDir plain_dir;
  const ScratchDir limited_dir;
  for (const Step& step : steps) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(step.args, " ")));
    ProgramRun run{step.args};
    run.env = env;
    const ProgramResult plain = run_program_in(run, plain_dir.path());
    ASSERT_EQ(plain.status, 0) << plain.err;
    run.launcher = kSmallStack;
    const ProgramResult limited = run_program_in(run, limited_dir.path());
    EXPECT_EQ(limited.status, plain.status);
    // Large outputs hold no times nor temporary names.
    if (plain.out.size() < 65536) {
      EXPECT_TRUE(same_text(normalised(limited.out), normalised(plain.out)));
    } else {
      EXPECT_TRUE(same_text(limited.out, plain.out));
    }
    EXPECT_TRUE(same_text(limited.err, plain.err));
    if (step.writes) {
      EXPECT_EQ(velmora::testing::tree_of(limited_dir.path() + "/" + *step.writes),
                velmora::testing::tree_of(plain_dir.path() + "/" + *step.writes));
    }
  }
}

TEST(ProgramStackLimit, TheExampleCatalogsRunAsUnderTheDefaultStack) {
  if (kUnderSanitizer) GTEST_SKIP() << "the sanitizers' runtimes need larger stacks";
  const std::string examples = std::string(VELMORA_SOURCE_DIR) + "/examples";
  const std::string catalog = examples + "/catalog.json";
  const ScratchDir inputs;
  const ProgramResult packed = run_program(ProgramRun{{"oci", "pack", catalog}});
  ASSERT_EQ(packed.status, 0) << packed.err;
  inputs.write("set.json", packed.out);
  // The oras stand-in runs on Python, which needs more stack than the limit
  // leaves: it starts with the hard limit again.
  inputs.write("oras", fmt::format("#!/bin/sh\nulimit -S -s \"$(ulimit -H -s)\"\nexec '{}/oras' \"$@\"\n",
                                   velmora::testing::standin_folder()));
  std::filesystem::permissions(inputs.path() + "/oras", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);

  expect_same_under_small_stack(
      {
          {{"validate", catalog}},
          {{"format", catalog}},
          {{"verify", "--offline", catalog}},
          {{"verify", "--did-document", "did:web:data.example.org=" + examples + "/signed/did.json",
            examples + "/signed/catalog.json"}},
          {{"oci", "pack", catalog}},
          {{"oci", "unpack", inputs.path() + "/set.json"}},
          {{"oci", "export-layout", catalog, "layout"}, "layout"},
          {{"oci", "unpack-layout", "layout"}},
          {{"oci", "push", catalog, "localhost:5000/catalog", "--to-oci-layout-path", "pushed"}, "pushed"},
          {{"catalog", "add", "example", catalog}},
          {{"catalog", "update", "example"}},
          {{"oci", "add", "example-layout", "layout"}},
          {{"catalog", "list"}},
          {{"search", "weather"}},
          {{"show", "urn:example:northwind:config:station-thresholds"}},
          {{"pull", "urn:example:northwind:config:station-thresholds", "-o", "pulled.json"}},
          {{"oci", "search", "alert"}},
          {{"oci", "show", "urn:example:northwind:config:station-thresholds"}},
          {{"oci", "pull", "urn:example:northwind:config:station-thresholds", "-o", "oci-pulled.json"}},
          {{"catalog", "remove", "example"}},
      },
      {{"VELMORA_ORAS_BIN", inputs.path() + "/oras"}, {"VELMORA_CACHE_DIR", "registry"}});
}

// Some 13 MB, read and written in runs on helper threads. Its layout, some
// 35000 files each written whole to disk, would take half a minute: the
// layout commands run on the example catalog alone.
TEST(ProgramStackLimit, ALargeCatalogRunsAsUnderTheDefaultStack) {
  if (kUnderSanitizer) GTEST_SKIP() << "the sanitizers' runtimes need larger stacks";
  const ScratchDir inputs;
  const std::vector<std::string> generate{std::string(VELMORA_SOURCE_DIR) + "/bench/make_catalog.py", "10000"};
  auto generated = platform::run_process("python3", generate);
  ASSERT_TRUE(generated && generated->status.success());
  inputs.write("catalog.json", generated->standard_output);
  const std::string catalog = inputs.path() + "/catalog.json";
  const ProgramResult packed = run_program(ProgramRun{{"oci", "pack", catalog}});
  ASSERT_EQ(packed.status, 0) << packed.err;
  inputs.write("set.json", packed.out);

  expect_same_under_small_stack({
      {{"validate", catalog}},
      {{"format", catalog}},
      {{"verify", "--offline", catalog}},
      {{"oci", "pack", catalog}},
      {{"oci", "unpack", inputs.path() + "/set.json"}},
  });
}

}  // namespace
}  // namespace velmora::cli::testing
