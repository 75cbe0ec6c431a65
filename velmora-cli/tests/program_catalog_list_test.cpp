// velmora catalog list: the empty-registry hint, the table with its column
// widths, cuts and fillers, and the registry document as JSON.

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "catalog/registry_fixture.hpp"

namespace velmora::cli::testing {
namespace {

const std::string kNewRegistry =
    "{\n  \"specVersion\": \"1.0\",\n  \"host\": {\n    \"displayName\": \"velmora local registry\"\n  },\n"
    "  \"entries\": []\n}\n";

// A registry entry with the given bookkeeping members (JSON text, or none).
std::string registered(std::string_view members, std::string_view name = "") {
  std::string entry = R"({"identifier": "urn:velmora:local:00000000", "type": "application/velmora+json")";
  if (!name.empty()) entry += fmt::format(R"(, "displayName": "{}")", name);
  if (!members.empty()) entry += fmt::format(R"(, "extensions": {{"org.velmora.velmora-cli": {{{}}}}})", members);
  return entry + "}";
}

TEST(ProgramCatalogList, WithoutARegistryPrintsTheHintOrTheNewDocumentAndCreatesNothing) {
  RegistryFolder folder;
  const std::vector<ProgramResult> runs = {folder.run({"catalog", "list"}), folder.run({"catalog", "list", "-j"})};
  EXPECT_EQ(runs[0].out, "No catalogs registered. Use `velmora catalog add <name> <url>` to add one.\n");
  EXPECT_EQ(runs[1].out, kNewRegistry);
  for (const ProgramResult& run : runs) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.registry()));
}

TEST(ProgramCatalogList, DrawsTheTable) {
  const std::string url60(60, 'u');
  const std::string url61 = "https://" + std::string(53, 'v');
  const std::string hash = std::string(64, 'a');
  const std::string full = fmt::format(
      R"("contentHash": "{}", "entryCount": 12, "lastUpdated": "2025-01-02T03:04:05.123456789+00:00", "sourceUrl": "{}")",
      hash, url61);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {catalog_json({registered("", "ab")}),
       "NAME  URL  ENTRIES  LAST UPDATED          HASH\n"
       "----------------------------------------------------\n"
       "ab    -          0  -" +
           std::string(21, ' ') + "-\n"},
      {catalog_json({registered(""), registered(R"("entryCount": "3", "sourceUrl": 7, "contentHash": "abc")", "x")}),
       "NAME       URL  ENTRIES  LAST UPDATED          HASH\n"
       "---------------------------------------------------------\n"
       "<unnamed>  -          0  -" +
           std::string(21, ' ') +
           "-\n"
           "x          -          0  -" +
           std::string(21, ' ') + "abc\n"},
      {catalog_json({registered(full, "docs"),
                     registered(fmt::format(R"("sourceUrl": "{}", "entryCount": 1234567890)", url60), "\u00e4\u00f6")}),
       "NAME  URL" + std::string(59, ' ') + "ENTRIES  LAST UPDATED          HASH\n" + std::string(4 + 60 + 45, '-') +
           "\n" + "docs  " + url61.substr(0, 59) + "\u2026       12  2025-01-02T03:04:05   aaaaaaaa\n" +
           // The name's four bytes are two characters: two spaces fill it.
           "\u00e4\u00f6    " + url60 + "  1234567890  -" + std::string(21, ' ') + "-\n"},
  };
  for (const auto& [document, table] : cases) {
    RegistryFolder folder;
    folder.put("registry/catalog.json", document);
    const ProgramResult result = folder.run({"catalog", "list"});
    EXPECT_EQ(result.out, table) << document;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
  }
}

TEST(ProgramCatalogList, CutsUrlsOnCharacterBoundaries) {
  // 58 ASCII bytes and a three-byte character: the 59-byte cut falls inside it.
  const std::string url = std::string(58, 'w') + "\u20ac\u20ac";
  RegistryFolder folder;
  folder.put("registry/catalog.json", catalog_json({registered(fmt::format(R"("sourceUrl": "{}")", url), "n")}));
  const ProgramResult result = folder.run({"catalog", "list"});
  EXPECT_EQ(result.out, "NAME  URL" + std::string(57, ' ') + "  ENTRIES  LAST UPDATED          HASH\n" +
                            std::string(4 + 60 + 45, '-') + "\nn     " + std::string(58, 'w') + "\u2026" +
                            std::string(9, ' ') + "0  -" + std::string(21, ' ') + "-\n");
}

TEST(ProgramCatalogList, PrintsTheRegistryAsJsonOrFailsOnABrokenOne) {
  RegistryFolder folder;
  const std::string document = catalog_json({registered(R"("entryCount": 2)", "x")});
  folder.put("registry/catalog.json", document);
  const ProgramResult json = folder.run({"catalog", "list", "--json"});
  EXPECT_EQ(json.out,
            "{\n  \"specVersion\": \"1.0\",\n  \"entries\": [\n    {\n      \"identifier\": "
            "\"urn:velmora:local:00000000\",\n      \"displayName\": \"x\",\n      \"type\": "
            "\"application/velmora+json\",\n      \"extensions\": {\n        \"org.velmora.velmora-cli\": {\n"
            "          \"entryCount\": 2\n        }\n      }\n    }\n  ]\n}\n");

  folder.put("registry/catalog.json", "{} x");
  const ProgramResult broken = folder.run({"catalog", "list"});
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err, "error: trailing characters at line 1 column 4\n");
  EXPECT_EQ(broken.status, 1);
}

}  // namespace
}  // namespace velmora::cli::testing
