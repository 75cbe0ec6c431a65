// velmora oci add, search, show and pull: catalogs registered from image
// layouts that the program itself exported, the registry files they leave,
// and the separation between them and the catalogs of catalog add.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "../../oci/tests/support/layout_fixtures.hpp"
#include "program_runner.hpp"
#include "stored_registry.hpp"

namespace velmora::cli::testing {
namespace {

namespace fs = std::filesystem;

// The canonical form of the inline data of urn:x:model, and how pull writes it.
const std::string kModelCanonical = R"({"k":[1,"v"]})";
const std::string kModelIndented = "{\n  \"k\": [\n    1,\n    \"v\"\n  ]\n}";

std::string layout_catalog() {
  return fmt::format(R"({{
  "specVersion": "1.0",
  "entries": [
    {{"identifier": "urn:x:model", "displayName": "Shared model", "type": "application/json",
      "data": {{"k": [1, "v"]}}, "digest": "sha256:{0}"}},
    {{"identifier": "urn:x:shared", "type": "text/plain", "description": "in both catalogs", "data": "oci"}},
    {{"identifier": "urn:x:tampered", "type": "text/plain", "data": "text", "digest": "sha256:{1}"}},
    {{"identifier": "urn:x:relative", "type": "text/plain", "url": "model.bin"}},
    {{"identifier": "urn:x:bundle", "type": "application/velmora+json", "data": {{
      "specVersion": "1.0",
      "entries": [
        {{"identifier": "urn:x:bundle:one", "type": "text/plain", "data": "one"}},
        {{"identifier": "urn:x:bundle:two", "type": "text/plain", "data": "two"}},
        {{"identifier": "urn:x:bundle:config", "type": "application/yaml", "data": "a: 1"}}]}}}}
  ]
}})",
                     sha256_hex(kModelCanonical), sha256_hex("other"));
}

const std::string kLocalCatalog = R"({"specVersion": "1.0", "entries": [
  {"identifier": "urn:x:shared", "type": "text/plain", "description": "in both catalogs", "data": "local"},
  {"identifier": "urn:x:local-only", "type": "text/plain", "data": "local"}]})";

// The layout folder, relative to the working folder; long enough for the
// CATALOG column to cut its source text.
const std::string kLayout = "layouts/catalog-layout";

std::string oci_urn(std::string_view lower_case_name) {
  return "urn:velmora:oci:" + sha256_hex(lower_case_name).substr(0, 8);
}

class ProgramOciAdd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.put("catalog.json", layout_catalog());
    dir.put("local.json", kLocalCatalog);
    fs::create_directories(dir.work() + "/layouts");
    expect_run(dir, {"oci", "export-layout", "catalog.json", kLayout, "--tag", "v1"},
               "exported OCI image layout to '" + kLayout + "' with tag 'v1'\n");
  }

  // The catalog as the program writes it: what oci add stores.
  std::string stored_catalog() const {
    const ProgramResult unpacked = dir.run({"oci", "unpack-layout", kLayout});
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    return unpacked.out.substr(0, unpacked.out.size() - 1);
  }

  std::vector<std::string> objects() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.registry() + "/objects")) {
      names.push_back(e.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  }

  // One registered catalog of catalog.json's entries, as oci add writes it.
  std::string registration(std::string_view name, std::string_view lower, std::string_view layout, std::string_view ref,
                           const std::string& hash) const {
    return fmt::format(R"(    {{
      "identifier": "{0}",
      "displayName": "{1}",
      "type": "application/velmora+json",
      "url": "file://{2}/objects/{3}.json",
      "updatedAt": "<time>",
      "extensions": {{
        "org.velmora.velmora-cli": {{
          "contentHash": "{3}",
          "entryCount": 4,
          "lastUpdated": "<time>",
          "ociLayoutPath": "{4}",
          "ociRefName": "{5}",
          "sourceType": "oci",
          "sourceUrl": "oci+layout:{4}:{5}"
        }}
      }}
    }})",
                       oci_urn(lower), name, dir.registry(), hash, layout, ref);
  }

  void add_local_catalog() const {
    const ProgramResult added = dir.run({"catalog", "add", "local", "local.json"});
    ASSERT_EQ(added.status, 0) << added.err;
  }

  RegistryFolder dir;
};

TEST_F(ProgramOciAdd, StoresTheCatalogAsWrittenAndRecordsWhereInWhichLayoutItWasRead) {
  const std::string stored = stored_catalog();
  const std::string hash = sha256_hex(stored);
  // Without a ref name the only root is read, whatever its tag, and the
  // reference text is "latest"; the count leaves the catalog entry out.
  expect_run(dir, {"oci", "add", "main", kLayout},
             "✓ \"main\" added (4 entries, from OCI layout " + kLayout + ":latest)\n");
  // A relative folder stays as typed; the same layout under two names and
  // two source texts: one object, one mapping per source text.
  expect_run(dir, {"oci", "add", "Second", "./" + kLayout, "-r", "v1"},
             "✓ \"Second\" added (4 entries, from OCI layout ./" + kLayout + ":v1)\n");
  expect_run(dir, {"oci", "add", "third", kLayout},
             "✓ \"third\" added (4 entries, from OCI layout " + kLayout + ":latest)\n");

  const std::string head =
      "{\n  \"specVersion\": \"1.0\",\n  \"host\": {\n    \"displayName\": \"velmora local registry\"\n  },\n"
      "  \"entries\": [\n";
  EXPECT_EQ(mask_times(dir.registry_file("catalog.json")),
            head + registration("main", "main", kLayout, "latest", hash) + ",\n" +
                registration("Second", "second", "./" + kLayout, "v1", hash) + ",\n" +
                registration("third", "third", kLayout, "latest", hash) + "\n  ]\n}");
  EXPECT_EQ(
      dir.registry_file("refs.json"),
      fmt::format("{{\n  \"oci+layout:./{0}:v1\": \"{1}\",\n  \"oci+layout:{0}:latest\": \"{1}\"\n}}", kLayout, hash));
  EXPECT_EQ(objects(), std::vector<std::string>{hash + ".json"});
  EXPECT_EQ(dir.registry_file("objects/" + hash + ".json"), stored);
  EXPECT_TRUE(stored.starts_with("{\n  \"specVersion\": \"1.0\",\n  \"entries\": [\n")) << stored;
}

TEST_F(ProgramOciAdd, AddsRunningTogetherAllLand) {
  std::vector<pid_t> started;
  for (int i = 0; i < 4; ++i) started.push_back(dir.start({"oci", "add", fmt::format("layout-{}", i), kLayout}));
  for (const pid_t pid : started) {
    ASSERT_GT(pid, 0);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const ProgramResult listed = dir.run({"catalog", "list", "--json"});
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(listed.out.find(fmt::format("\"displayName\": \"layout-{}\"", i)), std::string::npos) << listed.out;
  }
  EXPECT_EQ(dir.refs_lines().size(), 3u);  // "{", the one mapping, "}"
}

TEST_F(ProgramOciAdd, RefusalsWriteNothing) {
  add_local_catalog();
  expect_run(dir, {"oci", "add", "main", kLayout},
             "✓ \"main\" added (4 entries, from OCI layout " + kLayout + ":latest)\n");
  // A layout whose root index lost the annotation that names its version.
  const std::string broken = dir.work() + "/broken";
  fs::copy(dir.work() + "/" + kLayout, broken, fs::copy_options::recursive);
  std::vector<fs::path> blobs(fs::directory_iterator(broken + "/blobs/sha256"), fs::directory_iterator());
  for (const fs::path& blob : blobs) {
    std::string bytes = read_file(blob.string());
    if (const auto at = bytes.find("\"velmora.specVersion\"");
        at != std::string::npos && bytes.find("\"manifests\"") != std::string::npos) {
      bytes.replace(at, 21, "\"velmora.specversion\"");
      velmora::testing::replace_listed_blob(broken, "sha256:" + blob.filename().string(), bytes);
    }
  }
  const std::string registry = dir.registry_file("catalog.json");
  const std::string refs = dir.registry_file("refs.json");
  const std::vector<std::string> stored = objects();

  dir.expect_failures({
      {{"oci", "add", "other", "missing"},
       {"", "error: failed to import OCI layout from 'missing': I/O error: No such file or directory\n"}},
      {{"oci", "add", "other", "."},
       {"", "error: failed to import OCI layout from '.': I/O error: 'oci-layout': No such file or directory\n"}},
      {{"oci", "add", "other", kLayout, "-r", "v2"},
       {"", "error: failed to import OCI layout from '" + kLayout +
                "': OCI layout is missing velmora root reference 'v2'\n"}},
      {{"oci", "add", "other", "broken"},
       {"", "error: failed to unpack catalog from OCI layout: OCI index is missing velmora.specVersion annotation\n"}},
      // Names compare without ASCII case, across both ways of registering.
      {{"oci", "add", "LOCAL", kLayout},
       {"",
        "error: a catalog named \"LOCAL\" is already registered. Use `velmora catalog update LOCAL` to refresh it.\n"}},
      {{"oci", "add", "Main", kLayout},
       {"",
        "error: a catalog named \"Main\" is already registered. Use `velmora catalog update Main` to refresh it.\n"}},
      {{"catalog", "add", "MAIN", "local.json"},
       {"",
        "error: a catalog named \"MAIN\" is already registered. Use `velmora catalog update MAIN` to refresh it.\n"}},
      // A layout is no location that catalog update can read again.
      {{"catalog", "update", "main"},
       {"Updating \"main\"... ", "error: builder error for url (oci+layout:" + kLayout + ":latest)\n"}},
  });
  EXPECT_EQ(dir.registry_file("catalog.json"), registry);
  EXPECT_EQ(dir.registry_file("refs.json"), refs);
  EXPECT_EQ(objects(), stored);
}

TEST_F(ProgramOciAdd, AnUnreadableRegistryIsReportedAndLeftAsItIs) {
  dir.put("registry/catalog.json", "{\"specVersion\": ");
  dir.expect_failures(
      {{{"oci", "add", "main", kLayout}, {"", "error: EOF while parsing a value at line 1 column 16\n"}}});
  EXPECT_EQ(dir.registry_file("catalog.json"), "{\"specVersion\": ");
  EXPECT_FALSE(dir.has_registry_file("refs.json"));
  EXPECT_TRUE(objects().empty());
}

TEST_F(ProgramOciAdd, OciCommandsSeeOnlyLayoutCatalogsWhileTheRegistryCommandsSeeBoth) {
  add_local_catalog();
  expect_run(dir, {"oci", "add", "main", kLayout},
             "✓ \"main\" added (4 entries, from OCI layout " + kLayout + ":latest)\n");
  const std::string cut = ("oci+layout:" + kLayout).substr(0, 29) + "…";
  const std::string rule(12 + 4 + 10 + 90, '-');
  expect_run(
      dir, {"oci", "search", "both"},
      fmt::format("{:<12}  {:<4}  {:<60}  {:<10}  CATALOG\n{}\n{:<12}  {:<4}  {:<60}  {:<10}  {}\n", "IDENTIFIER",
                  "NAME", "DESCRIPTION", "TYPE", rule, "urn:x:shared", "-", "in both catalogs", "text/plain", cut));
  const std::string local = dir.file_url("local.json").substr(0, 29) + "…";
  expect_run(dir, {"search", "both"},
             fmt::format("{:<12}  {:<4}  {:<60}  {:<10}  CATALOG\n{}\n{:<12}  {:<4}  {:<60}  {:<10}  {}\n"
                         "{:<12}  {:<4}  {:<60}  {:<10}  {}\n",
                         "IDENTIFIER", "NAME", "DESCRIPTION", "TYPE", rule, "urn:x:shared", "-", "in both catalogs",
                         "text/plain", local, "urn:x:shared", "-", "in both catalogs", "text/plain", cut));
  expect_run(dir, {"oci", "search", "--json", "both"},
             "{\n  \"specVersion\": \"1.0\",\n  \"entries\": [\n    {\n      \"identifier\": \"urn:x:shared\",\n"
             "      \"type\": \"text/plain\",\n      \"data\": \"oci\",\n      \"description\": \"in both catalogs\"\n"
             "    }\n  ]\n}\n");
  expect_run(dir, {"oci", "search", "local-only"}, "No OCI entries found matching \"local-only\".\n");
  expect_run(dir, {"oci", "search", "--regex", "(unclosed"}, "", "error: missing ): (unclosed\n", 1);

  // The same entry shows and pulls alike through both commands when only
  // the layout catalog holds it.
  const ProgramResult shown = dir.run({"show", "urn:x:model"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  expect_run(dir, {"oci", "show", "urn:x:model"}, shown.out);
  const ProgramResult json = dir.run({"show", "--json", "urn:x:bundle"});
  expect_run(dir, {"oci", "show", "--json", "urn:x:bundle"}, json.out);
  // The first entry of that identifier differs: the local catalog comes first.
  expect_run(dir, {"pull", "urn:x:shared", "-o", "-"}, "\"local\"");
  expect_run(dir, {"oci", "pull", "urn:x:shared", "-o", "-"}, "\"oci\"");

  const auto not_found = [](const std::string& id) {
    return fmt::format(
        "error: entry not found: {0} — run `velmora oci search {0}` or `velmora oci add <name> "
        "<layout-dir>` first\n",
        id);
  };
  const std::string registration = oci_urn("main");
  dir.expect_failures({
      {{"oci", "show", "urn:x:local-only"}, {"", not_found("urn:x:local-only")}},
      {{"oci", "pull", "urn:x:local-only"}, {"", not_found("urn:x:local-only")}},
      // The registrations themselves are never found by the oci commands.
      {{"oci", "show", registration}, {"", not_found(registration)}},
      {{"oci", "pull", registration, "--media-type", "application/velmora+json"}, {"", not_found(registration)}},
      // No catalog address is fetched.
      {{"oci", "pull", "https://127.0.0.1:9/catalog.json"}, {"", not_found("https://127.0.0.1:9/catalog.json")}},
  });
  const ProgramResult registered = dir.run({"show", registration});
  EXPECT_EQ(registered.status, 0) << registered.err;
  EXPECT_NE(registered.out.find("oci+layout:" + kLayout + ":latest"), std::string::npos) << registered.out;
}

TEST_F(ProgramOciAdd, MediaTypeSelectionAndItsTexts) {
  expect_run(dir, {"oci", "add", "main", kLayout},
             "✓ \"main\" added (4 entries, from OCI layout " + kLayout + ":latest)\n");
  expect_run(dir, {"oci", "pull", "urn:x:bundle", "--media-type", "application/yaml", "-o", "-"}, "\"a: 1\"");
  expect_run(dir, {"oci", "pull", "urn:x:bundle", "--media-type", "application/velmora+json", "-o", "-"},
             // Inline data is written as a JSON value: members in name order.
             "{\n  \"entries\": [\n    {\n      \"data\": \"one\",\n      \"identifier\": \"urn:x:bundle:one\",\n"
             "      \"type\": \"text/plain\"\n    },\n    {\n      \"data\": \"two\",\n"
             "      \"identifier\": \"urn:x:bundle:two\",\n      \"type\": \"text/plain\"\n    },\n    {\n"
             "      \"data\": \"a: 1\",\n      \"identifier\": \"urn:x:bundle:config\",\n"
             "      \"type\": \"application/yaml\"\n    }\n  ],\n  \"specVersion\": \"1.0\"\n}");
  const ProgramResult shown = dir.run({"show", "urn:x:bundle:config"});
  expect_run(dir, {"oci", "show", "urn:x:bundle", "--media-type", "application/yaml"}, shown.out);
  dir.expect_failures({
      {{"oci", "show", "urn:x:bundle", "--media-type", "text/plain"},
       {"",
        "error: 2 entries of type \"text/plain\" found in catalog \"urn:x:bundle\"; use --scope to narrow the "
        "search\n"}},
      {{"oci", "pull", "urn:x:bundle", "-m", "text/plain"},
       {"",
        "error: 2 entries of type \"text/plain\" found in catalog \"urn:x:bundle\"; use --scope to narrow the "
        "search\n"}},
      {{"oci", "show", "urn:x:bundle", "--media-type", "image/png"},
       {"", "error: entry not found: no entries of type \"image/png\" found in catalog \"urn:x:bundle\"\n"}},
      {{"oci", "pull", "urn:x:bundle"},
       {"",
        "error: \"urn:x:bundle\" refers to a catalog, not a pullable artifact.\n  Use --media-type "
        "application/velmora+json to fetch the catalog JSON itself, or --media-type <type> to pull the single "
        "entry of that type within it.\n"}},
      {{"oci", "pull", "urn:x:model", "--media-type", "text/plain"},
       {"",
        "error: entry \"urn:x:model\" has type \"application/json\" but --media-type \"text/plain\" was "
        "requested\n"}},
      {{"oci", "show", "urn:x:model", "--media-type", "text/plain"},
       {"",
        "error: entry \"urn:x:model\" has type \"application/json\" but --media-type \"text/plain\" was "
        "requested\n"}},
  });
}

TEST_F(ProgramOciAdd, PullChecksLayoutContentAgainstItsDigestBeforeWriting) {
  expect_run(dir, {"oci", "add", "main", kLayout},
             "✓ \"main\" added (4 entries, from OCI layout " + kLayout + ":latest)\n");
  fs::create_directory(dir.work() + "/out");
  expect_run(dir, {"oci", "pull", "urn:x:model", "-o", "out"},
             "✓ \"urn:x:model\" written to out/model.json\n  digest verified\n");
  EXPECT_EQ(read_file(dir.work() + "/out/model.json"), kModelIndented);
  expect_run(dir, {"oci", "pull", "urn:x:model", "-o", "-"}, kModelIndented);
  dir.expect_failures({
      {{"oci", "pull", "urn:x:tampered", "-o", "out"},
       {"", fmt::format("error: content of \"urn:x:tampered\" does not match its digest sha256:{}\n",
                        sha256_hex("other"))}},
      {{"oci", "pull", "urn:x:tampered", "-o", "-"},
       {"", fmt::format("error: content of \"urn:x:tampered\" does not match its digest sha256:{}\n",
                        sha256_hex("other"))}},
      // The file to write names itself when it cannot be made.
      {{"oci", "pull", "urn:x:model", "-o", "no/such/dir/out.json"},
       {"", "error: cannot write 'no/such/dir/out.json': No such file or directory\n"}},
      {{"oci", "pull", "urn:x:model", "-o", "catalog.json/out.json"},
       {"", "error: cannot write 'catalog.json/out.json': Not a directory\n"}},
      // A relative url has nothing to be resolved against in a layout.
      {{"oci", "pull", "urn:x:relative", "-o", "out"},
       {"", "error: cannot resolve \"model.bin\" against \"oci+layout:" + kLayout +
                ":latest\": relative URL with a cannot-be-a-base base\n"}},
  });
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(dir.work() + "/out")) written.push_back(e.path().filename().string());
  EXPECT_EQ(written, std::vector<std::string>{"model.json"});
}

}  // namespace
}  // namespace velmora::cli::testing
