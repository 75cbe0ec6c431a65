// velmora catalog remove, and update's refusals: what is deleted from the
// object store and "refs.json", and what stays.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "catalog/registry_fixture.hpp"

namespace velmora::cli::testing {
namespace {

// Upper-cases ASCII letters only, by subtracting 32, the distance from 'a' to 'A', so "two"
// becomes "TWO"; any other byte, including UTF-8 bytes above 127, passes through unchanged. The
// tests use it to show that names, source URLs and hashes match in either letter case.
std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  return text;
}

// Registers three catalogs in the order one, two, twin. "two" and "twin" come from different paths
// with identical bytes, so they share one hash and one stored object. "one" nests nested.json, so
// adding it also stores inner's object and a refs.json mapping for nested.json.
class ProgramCatalogRemove : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.put("one.json", one);
    folder.put("nested.json", inner);
    folder.put("two.json", two);
    // The same bytes under a second path give "twin" its own source URL but the same content hash
    // as "two".
    folder.put("copy/two.json", two);
    // ASSERT stops SetUp at the first failed add, and the streamed name tells which one failed.
    for (const auto& [name, path] : {std::pair{"one", "one.json"}, {"two", "two.json"}, {"twin", "copy/two.json"}}) {
      ASSERT_EQ(folder.run({"catalog", "add", name, path}).status, 0) << name;
    }
  }
  // Stored objects are addressed by content: "objects/<sha256 hex>.json" relative to the registry
  // folder.
  std::string object(const std::string& content) const { return "objects/" + sha256_hex(content) + ".json"; }

  const std::string inner = catalog_json({artifact("urn:inner")});
  // The nested entry's location is relative, so it resolves next to one.json.
  const std::string one = catalog_json({artifact("urn:one"), nested("urn:nested", "nested.json")});
  const std::string two = catalog_json({artifact("urn:two")});
  RegistryFolder folder;
};

TEST_F(ProgramCatalogRemove, RemovesByNameOrSourceAndDeletesTheObjectNoOtherCatalogUses) {
  // Removal by source URL ignores letter case, and the message names the catalog by its registered
  // name rather than by the argument.
  const ProgramResult by_url = folder.run({"catalog", "remove", upper(folder.file_url("one.json"))});
  EXPECT_EQ(by_url.out, "\u2713 \"one\" removed.\n");
  EXPECT_EQ(by_url.err, "");
  EXPECT_EQ(by_url.status, 0);
  // One's object goes because no remaining catalog records its hash.
  EXPECT_FALSE(folder.has_registry_file(object(one)));
  // The nested catalog's object and mapping stay.
  EXPECT_TRUE(folder.has_registry_file(object(inner)));
  // refs.json maps each fetched source URL to its hash. One's own mapping goes, but the mapping
  // for the file it nested stays.
  const std::string refs = folder.registry_file("refs.json");
  EXPECT_EQ(refs.find(folder.file_url("one.json")), std::string::npos) << refs;
  EXPECT_NE(refs.find(folder.file_url("nested.json")), std::string::npos) << refs;
  // mask_times blanks the timestamps so the remaining entries can be compared exactly; each still
  // has one entry.
  EXPECT_EQ(mask_times(folder.registry_file("catalog.json")),
            folder.expected_registry({{"two", folder.file_url("two.json"), sha256_hex(two), 1},
                                      {"twin", folder.file_url("copy/two.json"), sha256_hex(two), 1}}));

  // "twin" holds the same content: the object and "refs.json" stay as they are.
  const ProgramResult shared = folder.run({"catalog", "remove", "TWO"});
  // "TWO" matches the name "two" regardless of letter case.
  EXPECT_EQ(shared.out, "\u2713 \"two\" removed.\n");
  EXPECT_TRUE(folder.has_registry_file(object(two)));
  // The comparison is byte for byte, so even the two.json mapping stays while twin still records
  // the same hash.
  EXPECT_EQ(folder.registry_file("refs.json"), refs);

  // An object already deleted by hand: no error, the mappings to it go.
  std::filesystem::remove(folder.registry() + "/" + object(two));
  // The missing object file is not an error: removing the last catalog that uses it still
  // succeeds.
  EXPECT_EQ(folder.run({"catalog", "remove", "twin"}).out, "\u2713 \"twin\" removed.\n");
  // refs_lines returns the file's lines sorted. The mapping line starts with a space (0x20), which
  // sorts before "{" (0x7B). Only nested.json's mapping is left; the mappings for two.json and
  // copy/two.json went with twin.
  EXPECT_EQ(folder.refs_lines(),
            (std::vector<std::string>{"  \"" + folder.file_url("nested.json") + "\": \"" + sha256_hex(inner) + "\"",
                                      "{", "}"}));
  // With every catalog removed, catalog.json is still written, holding an empty list.
  EXPECT_EQ(folder.registry_file("catalog.json"), folder.expected_registry({}));
}

// A hash recorded in upper case (by hand or by a peer) stands for the object
// stored under its lower-case name: that object stays while any catalog
// uses it, in either case, and goes with the mappings to it in either case.
TEST_F(ProgramCatalogRemove, HashesInEitherLetterCaseStandForOneObject) {
  const std::string hash = sha256_hex(two);
  std::string registry = folder.registry_file("catalog.json");
  const std::string member = "\"contentHash\": \"" + hash + "\"";
  // find returns the first occurrence. "two" was added before "twin" and is listed first, so only
  // two's recorded hash becomes upper case.
  registry.replace(registry.find(member), member.size(), "\"contentHash\": \"" + upper(hash) + "\"");
  folder.put("registry/catalog.json", registry);
  std::string refs = folder.registry_file("refs.json");
  const std::string mapping = folder.file_url("two.json") + "\": \"" + hash;
  // Upper-cases only the two.json mapping; the copy/two.json mapping keeps its lower-case hash.
  refs.replace(refs.find(mapping), mapping.size(), folder.file_url("two.json") + "\": \"" + upper(hash));
  folder.put("registry/refs.json", refs);

  // Twin's lower-case hash and two's upper-case one name the same object, so it stays, and
  // refs.json, upper-case mapping included, is untouched.
  EXPECT_EQ(folder.run({"catalog", "remove", "twin"}).out, "\u2713 \"twin\" removed.\n");
  EXPECT_TRUE(folder.has_registry_file(object(two)));
  EXPECT_EQ(folder.registry_file("refs.json"), refs);
  const ProgramResult last = folder.run({"catalog", "remove", "two"});
  EXPECT_EQ(last.out, "\u2713 \"two\" removed.\n");
  EXPECT_EQ(last.err, "");
  // With its last user gone, the object is deleted even though the removed entry held the hash in
  // upper case.
  EXPECT_FALSE(folder.has_registry_file(object(two)));
  const std::string left = folder.registry_file("refs.json");
  // Both mappings go, the upper-case one and the lower-case one.
  EXPECT_EQ(left.find(folder.file_url("two.json")), std::string::npos) << left;
  EXPECT_EQ(left.find(folder.file_url("copy/two.json")), std::string::npos) << left;
  EXPECT_NE(left.find(folder.file_url("one.json")), std::string::npos) << left;
}

TEST_F(ProgramCatalogRemove, ReportsCatalogsItCannotFindOrUpdate) {
  const std::string registry = folder.registry_file("catalog.json");
  // Cuts the text before the array's closing "\n  ]" and appends an entry without extensions, so
  // it has no sourceUrl and no contentHash.
  folder.put("registry/catalog.json",
             registry.substr(0, registry.rfind("\n  ]")) +
                 ",\n{\"identifier\": \"urn:x\", \"displayName\": \"bare\", \"type\": \"application/velmora+json\"}]}");
  // Each case pairs the arguments with the expected stdout and stderr. Remove matches a name or a
  // source ("matching"), while update accepts only a name ("named"), so updating by one.json's URL
  // fails.
  const std::vector<std::pair<std::vector<std::string>, std::pair<std::string, std::string>>> cases = {
      {{"catalog", "remove", "three"},
       {"",
        "error: catalog not found: no catalog matching \"three\" found. Use `velmora catalog list` to see "
        "registered catalogs.\n"}},
      {{"catalog", "update", "three"},
       {"",
        "error: catalog not found: no catalog named \"three\". Use `velmora catalog list` to see registered "
        "catalogs.\n"}},
      {{"catalog", "update", folder.file_url("one.json")},
       {"", "error: catalog not found: no catalog named \"" + folder.file_url("one.json") +
                "\". Use `velmora catalog list` to see registered catalogs.\n"}},
      {{"catalog", "update", "BARE"}, {"", "error: catalog \"BARE\" has no recorded sourceUrl\n"}},
      // The file it was added from is gone: the message names it.
      {{"catalog", "update", "twin"},
       {"Updating \"twin\"... ",
        "error: cannot read " + folder.file_url("copy/two.json") + ": No such file or directory\n"}},
  };
  // Deletes twin's source after the cases are built, so the last case reaches the read and fails
  // there, after "Updating" has already been printed.
  std::filesystem::remove(folder.work() + "/copy/two.json");
  const std::string before = folder.registry_file("catalog.json");
  folder.expect_failures(cases);
  // None of the refused commands rewrites catalog.json.
  EXPECT_EQ(folder.registry_file("catalog.json"), before);
}

TEST(ProgramCatalogRemoveOdd, RemovesACatalogWhoseHashNamesNoObjectAndTouchesNothingElse) {
  RegistryFolder folder;
  // With no registry folder, remove fails with status 1 and does not create the folder.
  EXPECT_EQ(folder.run({"catalog", "remove", "odd"}).status, 1);
  EXPECT_FALSE(std::filesystem::exists(folder.registry()));

  folder.put("outside.json", "keep");
  // Mapping "x" holds the same path-like hash as the entry below; mapping "y" holds a well-formed
  // 64-character hash that no entry uses.
  folder.put("registry/refs.json", "{\n  \"x\": \"../../outside\",\n  \"y\": \"" + std::string(64, 'a') + "\"\n}");
  folder.put("registry/catalog.json",
             catalog_json({R"({"identifier": "urn:x", "displayName": "odd", "type": "application/velmora+json",
                              "extensions": {"org.velmora.velmora-cli": {"contentHash": "../../outside"}}})"}));
  // The hash is not a well-formed hash, so no object path is built from it: only a warning is
  // printed, and outside.json keeps its content.
  const ProgramResult removed = folder.run({"catalog", "remove", "ODD"});
  EXPECT_EQ(removed.out, "\u2713 \"odd\" removed.\n");
  EXPECT_EQ(removed.err, "warning: skipping the stored object of \"odd\": invalid content hash \"../../outside\"\n");
  EXPECT_EQ(read_file(folder.work() + "/outside.json"), "keep");
  // The mapping carrying the removed entry's hash goes; the unrelated "y" mapping stays exactly as
  // written.
  EXPECT_EQ(folder.registry_file("refs.json"), "{\n  \"y\": \"" + std::string(64, 'a') + "\"\n}");
}

TEST_F(ProgramCatalogRemove, UpdatesALocalCatalogAndKeepsThePreviousObject) {
  // Extension members besides the bookkeeping go with the new content.
  std::string registry = folder.registry_file("catalog.json");
  // Matches the pretty-printed layout of the bookkeeping extension, so the replacement inserts a
  // foreign member "a.b" ahead of it.
  const std::string bookkeeping = "\"extensions\": {\n        \"org.velmora.velmora-cli\"";
  registry.replace(registry.find(bookkeeping), bookkeeping.size(),
                   "\"extensions\": {\"a.b\": true, \"org.velmora.velmora-cli\"");
  folder.put("registry/catalog.json", registry);
  // Two artifacts and no nested catalog give the "2 entries" below.
  const std::string changed = catalog_json({artifact("urn:one"), artifact("urn:more")});
  folder.put("one.json", changed);
  const ProgramResult result = folder.run({"catalog", "update", "one"});
  // The message shows the first 8 hex characters of the new hash.
  EXPECT_EQ(result.out, "Updating \"one\"... updated (2 entries, hash " + sha256_hex(changed).substr(0, 8) + ")\n");
  EXPECT_EQ(result.err, "");
  // The expected registry lacks "a.b", so the foreign extension member is dropped when the entry
  // is rewritten.
  EXPECT_EQ(mask_times(folder.registry_file("catalog.json")),
            folder.expected_registry({{"one", folder.file_url("one.json"), sha256_hex(changed), 2},
                                      {"two", folder.file_url("two.json"), sha256_hex(two), 1},
                                      {"twin", folder.file_url("copy/two.json"), sha256_hex(two), 1}}));
  // Update stores the new content without deleting the object of the previous content.
  EXPECT_TRUE(folder.has_registry_file(object(one)));
}

// "b" nests a file: the file "a" was registered from, a copy of it, or
// another one. Removing "a" keeps its object while b's walk reads it, and
// each mapping to it that b's walk looks up; search still finds "a"'s entry
// through b.
TEST(ProgramCatalogRemoveReach, KeepsWhatAnotherRegisteredCatalogReaches) {
  struct Case {
    std::string name;
    std::string nests;
    bool object_stays;
  };
  const std::string a = catalog_json({artifact("urn:a")});
  const std::string other = catalog_json({artifact("urn:other")});
  // Whether a's object stays depends only on whether b nests the same bytes; the path does not
  // matter, as the "a copy" case shows.
  for (const Case& c : {Case{"a's own file", "a.json", true}, Case{"a copy", "copy/a.json", true},
                        Case{"another file", "other.json", false}}) {
    SCOPED_TRACE(c.name);
    RegistryFolder folder;
    const std::string b = catalog_json({artifact("urn:b"), nested("urn:b-nested", c.nests)});
    folder.put("a.json", a);
    folder.put("copy/a.json", a);
    folder.put("other.json", other);
    folder.put("b.json", b);
    ASSERT_EQ(folder.run({"catalog", "add", "a", "a.json"}).status, 0);
    ASSERT_EQ(folder.run({"catalog", "add", "b", "b.json"}).status, 0);

    const ProgramResult removed = folder.run({"catalog", "remove", "a"});
    EXPECT_EQ(removed.out, "\u2713 \"a\" removed.\n");
    EXPECT_EQ(removed.err, "");
    EXPECT_EQ(removed.status, 0);
    // b's nested content is a's bytes, unless b nests other.json.
    const std::string nested_content = c.nests == "other.json" ? other : a;
    // a's own mapping for a.json stays only in the case where b nests a.json itself, because b's
    // walk looks it up there.
    std::vector<std::string> refs = {"  \"" + folder.file_url("b.json") + "\": \"" + sha256_hex(b) + "\"",
                                     "  \"" + folder.file_url(c.nests) + "\": \"" + sha256_hex(nested_content) + "\"",
                                     "{", "}"};
    // Sorted to match refs_lines, which returns its lines sorted.
    std::ranges::sort(refs);
    EXPECT_EQ(folder.refs_lines(), refs);
    EXPECT_EQ(folder.has_registry_file("objects/" + sha256_hex(a) + ".json"), c.object_stays);
    // The prefix "urn:" matches every identifier, so the nested entry is found through b alone.
    const ProgramResult found = folder.run({"search", "urn:", "--json"});
    EXPECT_EQ(found.err, "");
    const std::string nested_id = c.nests == "other.json" ? "urn:other" : "urn:a";
    EXPECT_NE(found.out.find("\"identifier\": \"" + nested_id + "\""), std::string::npos) << found.out;
  }
}

}  // namespace
}  // namespace velmora::cli::testing
