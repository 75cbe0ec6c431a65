// velmora catalog add from local files: the progress and success lines, the
// refusals, nested catalogs down to their last level, cycles, the URL rule,
// inline catalogs, the warnings after the walk, and the registry's files
// byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "catalog/registry_fixture.hpp"

namespace velmora::cli::testing {
namespace {

class ProgramCatalogAdd : public ::testing::Test {
 protected:
  RegistryFolder folder;

  // "  \"KEY\": \"VALUE\"": one member line of "refs.json".
  static std::string ref_line(const std::string& key, const std::string& hash) {
    return "  \"" + key + "\": \"" + hash + "\"";
  }
  // The sorted lines of a "refs.json" holding these members.
  static std::vector<std::string> refs(std::vector<std::string> members) {
    members.push_back("{");
    members.push_back("}");
    std::ranges::sort(members);
    return members;
  }
};

TEST_F(ProgramCatalogAdd, StoresTheCatalogAndItsNestedCatalogs) {
  const std::string top = catalog_json({artifact("urn:a"), nested("urn:n1", "sub/n1.json"), artifact("urn:b")});
  const std::string n1 =
      catalog_json({artifact("urn:c"), R"({"identifier": "urn:empty", "type": "application/velmora+json"})"});
  folder.put("cat/top.json", top);
  folder.put("cat/sub/n1.json", n1);

  const ProgramResult added = folder.run({"catalog", "add", "docs", "  cat/top.json "});
  EXPECT_EQ(added.out, "Fetching catalog from cat/top.json...\n\u2713 \"docs\" added (3 entries)\n");
  EXPECT_EQ(added.err, "");
  EXPECT_EQ(added.status, 0);

  const std::string source = folder.file_url("cat/top.json");
  EXPECT_EQ(mask_times(folder.registry_file("catalog.json")),
            folder.expected_registry({{"docs", source, sha256_hex(top), 3}}));
  EXPECT_EQ(folder.refs_lines(),
            refs({ref_line(source, sha256_hex(top)), ref_line(folder.file_url("cat/sub/n1.json"), sha256_hex(n1))}));
  EXPECT_EQ(folder.registry_file("objects/" + sha256_hex(top) + ".json"), top);
  EXPECT_EQ(folder.registry_file("objects/" + sha256_hex(n1) + ".json"), n1);
}

// The registry holds source URLs with their passwords: what the registry
// makes is its owner's alone. A registry folder that exists stays as it is.
TEST_F(ProgramCatalogAdd, TheRegistryItMakesIsTheOwnersAlone) {
  const std::string top = catalog_json({artifact("urn:a")});
  folder.put("top.json", top);
  ASSERT_EQ(folder.run({"catalog", "add", "docs", "top.json"}).status, 0);
  const auto mode = [&](const std::string& relative) {
    return std::filesystem::status(folder.registry() + relative).permissions();
  };
  const auto owner_rw = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  EXPECT_EQ(mode(""), std::filesystem::perms::owner_all);
  EXPECT_EQ(mode("/objects"), std::filesystem::perms::owner_all);
  for (const std::string& file : std::vector<std::string>{"/catalog.json", "/refs.json", "/registry.lock",
                                                          "/objects/" + sha256_hex(top) + ".json"}) {
    EXPECT_EQ(mode(file), owner_rw) << file;
  }

  RegistryFolder shared;
  shared.put("top.json", top);
  std::filesystem::create_directory(shared.registry());
  std::filesystem::permissions(shared.registry(), std::filesystem::perms(0755));
  ASSERT_EQ(shared.run({"catalog", "add", "docs", "top.json"}).status, 0);
  EXPECT_EQ(std::filesystem::status(shared.registry()).permissions(), std::filesystem::perms(0755));
  EXPECT_EQ(std::filesystem::status(shared.registry() + "/catalog.json").permissions(), owner_rw);
}

TEST_F(ProgramCatalogAdd, RefusesATakenNameBeforeFetchingAndATakenSourceAfter) {
  const std::string top = catalog_json({artifact("urn:a")});
  folder.put("top.json", top);
  ASSERT_EQ(folder.run({"catalog", "add", "docs", "top.json"}).status, 0);
  const std::string registry = folder.registry_file("catalog.json");

  const std::vector<std::pair<std::vector<std::string>, std::pair<std::string, std::string>>> refusals = {
      {{"catalog", "add", "DOCS", "missing.json"},
       {"",
        "error: a catalog named \"DOCS\" is already registered. Use `velmora catalog update DOCS` to "
        "refresh it.\n"}},
      {{"catalog", "add", "other", "./top.json"},
       {"Fetching catalog from ./top.json...\n",
        "error: URL is already registered as \"docs\". Use `velmora catalog update docs` to refresh it.\n"}},
  };
  folder.expect_failures(refusals);
  EXPECT_EQ(folder.registry_file("catalog.json"), registry);
}

TEST_F(ProgramCatalogAdd, RegistersAnyDocumentThatReadsAsACatalog) {
  folder.put("bare.json", "{}");
  const ProgramResult result = folder.run({"catalog", "add", "bare", "bare.json"});
  EXPECT_EQ(result.out, "Fetching catalog from bare.json...\n\u2713 \"bare\" added (0 entries)\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(mask_times(folder.registry_file("catalog.json")),
            folder.expected_registry({{"bare", folder.file_url("bare.json"), sha256_hex("{}"), 0}}));
}

TEST_F(ProgramCatalogAdd, ReportsSourcesItCannotRead) {
  folder.put("list.json", "[1]");
  // Starts the program in a folder "gone" of the working folder, removed.
  const std::vector<std::string> in_removed_folder = {"/bin/sh", "-c",
                                                      "mkdir gone && cd gone && rmdir ../gone && exec \"$@\"", "sh"};
  const struct {
    std::string source;
    std::string err;
    std::vector<std::string> launcher = {};
  } cases[] = {
      {"missing", "error: cannot resolve path \"missing\": No such file or directory\n"},
      {"list.json", "error: invalid type: sequence, expected struct Velmora at line 1 column 0\n"},
      {"../list.json",
       "error: cannot resolve path \"../list.json\": the working folder has no name, so the path cannot be made "
       "absolute\n",
       in_removed_folder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ProgramRun run{{"catalog", "add", "docs", c.source}};
    run.env = {{"VELMORA_CACHE_DIR", folder.registry()}};
    run.launcher = c.launcher;
    const ProgramResult result = run_program_in(run, folder.work());
    EXPECT_EQ(result.out, "Fetching catalog from " + c.source + "...\n");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
  }
  // A password in the address is not shown; blanks around it are dropped.
  folder.expect_failures({{{"catalog", "add", "docs", " http://user:secret@127.0.0.1:1/c.json "},
                           {"Fetching catalog from http://user:***@127.0.0.1:1/c.json...\n",
                            "error: error sending request for url (http://user:***@127.0.0.1:1/c.json)\n"}}});
  EXPECT_FALSE(folder.has_registry_file("catalog.json"));
  EXPECT_FALSE(folder.has_registry_file("refs.json"));
}

// catalog update reads a registered source again: a pipe on standard input
// gives its content once, and has no name to be found again by; it is
// refused before it is read.
TEST_F(ProgramCatalogAdd, RefusesASourceThatCannotBeReadAgain) {
  const std::string top = catalog_json({artifact("urn:a")});
  const std::string refusal = " is not a file that can be registered: catalog update reads its source again\n";
  for (const std::string source : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    SCOPED_TRACE(source);
    ProgramRun run{{"catalog", "add", "docs", source}};
    run.input = top;
    run.env = {{"VELMORA_CACHE_DIR", folder.registry()}};
    const ProgramResult result = run_program_in(run, folder.work());
    EXPECT_EQ(result.out, "Fetching catalog from " + source + "...\n");
    EXPECT_EQ(result.err, "error: \"" + source + "\"" + refusal);
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_FALSE(folder.has_registry_file("catalog.json"));
}

// A chain of catalogs level0.json -> level1.json -> ... -> level<n>.json,
// each holding one artifact and the link to the next.
void put_chain(const RegistryFolder& folder, int levels) {
  for (int level = 0; level <= levels; ++level) {
    std::vector<std::string> entries = {artifact("urn:artifact-" + std::to_string(level))};
    if (level < levels) {
      entries.push_back(
          nested("urn:level-" + std::to_string(level + 1), "level" + std::to_string(level + 1) + ".json"));
    }
    folder.put("chain/level" + std::to_string(level) + ".json", catalog_json(entries));
  }
}

TEST_F(ProgramCatalogAdd, LoadsNestedCatalogsDownToTheFourthLevel) {
  put_chain(folder, 4);
  const ProgramResult four = folder.run({"catalog", "add", "four", "chain/level0.json"});
  EXPECT_EQ(four.out, "Fetching catalog from chain/level0.json...\n\u2713 \"four\" added (5 entries)\n");
  EXPECT_EQ(four.err, "");
  EXPECT_EQ(folder.refs_lines().size(), 7u);  // the braces and five catalogs

  RegistryFolder deeper;
  put_chain(deeper, 5);
  const ProgramResult five = deeper.run({"catalog", "add", "five", "chain/level0.json"});
  EXPECT_EQ(five.out, "Fetching catalog from chain/level0.json...\n\u2713 \"five\" added (5 entries)\n");
  EXPECT_EQ(five.err, "warning: skipping nested catalog \"urn:level-5\": maximum nesting depth (4) exceeded\n");
  EXPECT_EQ(five.status, 0);
  EXPECT_EQ(deeper.refs_lines().size(), 7u);  // the fifth level is never read
}

TEST_F(ProgramCatalogAdd, WarnsOfCyclesAndForbiddenSourcesAfterTheWalkInWalkOrder) {
  folder.put("a.json", catalog_json({artifact("urn:x"), nested("urn:to-b", "b.json"),
                                     nested("urn:web", "http://127.0.0.1:9/c.json"), artifact("urn:y")}));
  folder.put("b.json", catalog_json({nested("urn:to-a", "./a.json"), nested("urn:self", "b.json"), artifact("urn:z"),
                                     nested("urn:none", "missing.json")}));
  const std::string warnings =
      "warning: skipping nested catalog \"urn:to-a\": circular reference detected: " + folder.file_url("a.json") +
      "\n"
      "warning: skipping nested catalog \"urn:self\": circular reference detected: " +
      folder.file_url("b.json") +
      "\n"
      "warning: skipping nested catalog \"urn:none\": cannot read " +
      folder.file_url("missing.json") +
      ": No such file or directory\n"
      "warning: skipping nested catalog \"urn:web\": http://127.0.0.1:9/c.json may not be loaded "
      "from " +
      folder.file_url("a.json") + "\n";
  const ProgramResult result = folder.run({"catalog", "add", "loop", "a.json"});
  EXPECT_EQ(result.out, "Fetching catalog from a.json...\n\u2713 \"loop\" added (3 entries)\n");
  EXPECT_EQ(result.err, warnings);
  EXPECT_EQ(result.status, 0);
  // An update walks the nested catalogs again, and warns alike.
  const ProgramResult updated = folder.run({"catalog", "update", "loop"});
  EXPECT_EQ(updated.out, "Updating \"loop\"... (up to date)\n");
  EXPECT_EQ(updated.err, warnings);
  EXPECT_EQ(updated.status, 0);
}

// A nested catalog named five times gives its warning once, in the add and
// in each later command that walks it, even one that walks it twice (show
// of a catalog entry lists what its catalog holds).
TEST_F(ProgramCatalogAdd, GivesAWarningMetManyTimesOnce) {
  folder.put("web.json", catalog_json({nested("urn:web", "http://127.0.0.1:9/c.json"), artifact("urn:w")}));
  std::vector<std::string> top;
  for (int i = 0; i < 5; ++i) top.push_back(nested("urn:to-" + std::to_string(i), "web.json"));
  folder.put("top.json", catalog_json(top));
  folder.put("other.json", catalog_json({artifact("urn:o")}));
  const std::string warning =
      "warning: skipping nested catalog \"urn:web\": http://127.0.0.1:9/c.json may not be "
      "loaded from " +
      folder.file_url("web.json") + "\n";
  const ProgramResult added = folder.run({"catalog", "add", "web", "top.json"});
  EXPECT_EQ(added.out, "Fetching catalog from top.json...\n\u2713 \"web\" added (5 entries)\n");
  EXPECT_EQ(added.err, warning);
  ASSERT_EQ(folder.run({"catalog", "add", "other", "other.json"}).status, 0);

  std::string rule;
  for (int i = 0; i < 60; ++i) rule += "\u2500";
  rule += "\n";
  const std::vector<std::pair<std::vector<std::string>, std::pair<std::string, std::string>>> runs = {
      {{"search", "nothing"}, {"No entries found matching \"nothing\".\n", warning}},
      {{"show", "urn:w", "--json"}, {"{\n  \"identifier\": \"urn:w\",\n  \"type\": \"text/plain\"\n}\n", warning}},
      {{"show", "urn:to-0"},
       {rule +
            "  Identifier:  urn:to-0\n  Type:  application/velmora+json\n  URL:  web.json\n  Nested entries:  1 "
            "entries\n    \u2022 urn:w (-)\n" +
            rule,
        warning}},
      {{"catalog", "remove", "other"}, {"\u2713 \"other\" removed.\n", ""}},
  };
  for (const auto& [args, outputs] : runs) {
    SCOPED_TRACE(args.front());
    const ProgramResult result = folder.run(args);
    EXPECT_EQ(result.out, outputs.first);
    EXPECT_EQ(result.err, outputs.second);
    EXPECT_EQ(result.status, 0);
  }
}

TEST_F(ProgramCatalogAdd, WalksInlineCatalogsWithoutStoringThem) {
  const std::string top =
      catalog_json({inline_catalog("urn:inline", catalog_json({artifact("urn:i1"), artifact("urn:i2")})),
                    inline_catalog("urn:text", "\"not a catalog\""), artifact("urn:own")});
  folder.put("top.json", top);
  const ProgramResult result = folder.run({"catalog", "add", "inline", "top.json"});
  EXPECT_EQ(result.out, "Fetching catalog from top.json...\n\u2713 \"inline\" added (3 entries)\n");
  EXPECT_EQ(result.err,
            "warning: skipping nested catalog \"urn:text\": invalid type: string \"not a catalog\", expected "
            "struct Velmora at line 1 column 15\n");
  EXPECT_EQ(folder.refs_lines(), refs({ref_line(folder.file_url("top.json"), sha256_hex(top))}));
}

// Five files of 20 entries, every entry of one pointing to the next: a walk
// without bound would meet the last file 160,000 times and collect 3.4
// million entries, in the add and again in every search.
TEST_F(ProgramCatalogAdd, StopsWalkingNestedCatalogsAtTheLimitWithOneWarning) {
  const std::string files = "abcde";
  for (std::size_t file = 0; file < files.size(); ++file) {
    std::vector<std::string> entries;
    for (int i = 0; i < 20; ++i) {
      const std::string id = files[file] + std::string("-") + std::to_string(i);
      entries.push_back(file + 1 < files.size() ? nested(id, files[file + 1] + std::string(".json")) : artifact(id));
    }
    folder.put(files[file] + std::string(".json"), catalog_json(entries));
  }
  const std::string warning = "warning: skipping nested catalog \"d-19\" of " + folder.file_url("d.json") +
                              " and every later one: the walk reached its limit of 10000 nested catalogs\n";

  // 9,499 walks of the last file, 20 artifacts each.
  const ProgramResult added = folder.run({"catalog", "add", "chain", "a.json"});
  EXPECT_EQ(added.out, "Fetching catalog from a.json...\n\u2713 \"chain\" added (189980 entries)\n");
  EXPECT_EQ(added.err, warning);
  EXPECT_EQ(added.status, 0);

  const ProgramResult found = folder.run({"search", "e-7", "--json"});
  EXPECT_EQ(found.out, R"({
  "specVersion": "1.0",
  "entries": [
    {
      "identifier": "e-7",
      "type": "text/plain"
    }
  ]
}
)");
  EXPECT_EQ(found.err, warning);
  EXPECT_EQ(found.status, 0);
}

// The walk's limit belongs to each registered catalog: "a", registered
// first, reaches it, and the catalog nested in "b" is found all the same.
TEST_F(ProgramCatalogAdd, EachRegisteredCatalogIsWalkedWithinItsOwnLimit) {
  std::vector<std::string> many;
  for (int i = 0; i <= 10'000; ++i) many.push_back(nested("a-" + std::to_string(i), "leaf.json"));
  folder.put("a.json", catalog_json(many));
  folder.put("leaf.json", catalog_json({artifact("urn:leaf")}));
  folder.put("b.json", catalog_json({nested("urn:b-nested", "b-inner.json")}));
  folder.put("b-inner.json", catalog_json({artifact("urn:b-inner")}));
  const std::string warning = "warning: skipping nested catalog \"a-10000\" of " + folder.file_url("a.json") +
                              " and every later one: the walk reached its limit of 10000 nested catalogs\n";
  const ProgramResult added_a = folder.run({"catalog", "add", "a", "a.json"});
  EXPECT_EQ(added_a.out, "Fetching catalog from a.json...\n\u2713 \"a\" added (10000 entries)\n");
  EXPECT_EQ(added_a.err, warning);
  ASSERT_EQ(folder.run({"catalog", "add", "b", "b.json"}).status, 0);

  const std::string entry = "{\n  \"identifier\": \"urn:b-inner\",\n  \"type\": \"text/plain\"\n}\n";
  const ProgramResult shown = folder.run({"show", "urn:b-inner", "--json"});
  EXPECT_EQ(shown.out, entry);
  EXPECT_EQ(shown.err, warning);
  EXPECT_EQ(shown.status, 0);
  const ProgramResult found = folder.run({"search", "urn:b-inner", "--json"});
  EXPECT_EQ(found.out,
            "{\n  \"specVersion\": \"1.0\",\n  \"entries\": [\n    {\n      \"identifier\": "
            "\"urn:b-inner\",\n      \"type\": \"text/plain\"\n    }\n  ]\n}\n");
  EXPECT_EQ(found.err, warning);
  EXPECT_EQ(found.status, 0);
}

}  // namespace
}  // namespace velmora::cli::testing
