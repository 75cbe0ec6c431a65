// velmora show: one entry of the registered catalogs as a labelled block or
// as JSON, found in walk order, within a scope, or below a catalog entry by
// media type; over a registry folder written in its on-disk form.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "program_runner.hpp"
#include "stored_registry.hpp"

namespace velmora::cli::testing {
namespace {

// Sixty copies of a box-drawing character of three bytes in UTF-8: 60 characters, 180 bytes.
std::string rule() {
  std::string line;
  for (int i = 0; i < 60; ++i) line += "─";
  return line + "\n";
}

// Eleven application/json artifacts, with only sub:3 named Third, then one text/plain artifact:
// twelve entries, so a listing of ten leaves 2 more and a media-type lookup finds eleven or one.
std::string nested_catalog() {
  std::string entries;
  for (int i = 1; i <= 11; ++i) {
    // Each entry ends in a comma because the text/plain entry always follows to close the list;
    // doubled braces are literal braces for fmt.
    entries += fmt::format(R"({{"identifier": "urn:x:sub:{}", "type": "application/json"{}}},)", i,
                           i == 3 ? R"(, "displayName": "Third")" : "");
  }
  entries += R"({"identifier": "urn:x:sub:text", "type": "text/plain"})";
  return R"({"specVersion": "1.0", "entries": [)" + entries + "]}";
}

const std::string kTools = R"({
  "specVersion": "1.0",
  "entries": [
    {"identifier": "urn:x:a", "type": "text/plain"},
    {"identifier": "urn:x:full", "displayName": "Full entry", "type": "application/json",
     "description": "Every field", "version": "2.1", "updatedAt": "2025-03-04T05:06:07Z",
     "tags": ["one", "two"], "url": "https://tools.example/full.json",
     "publisher": {"identifier": "did:web:pub.example", "displayName": "Pub"},
     "digest": "sha256:0000000000000000000000000000000000000000000000000000000000000000",
     "data": {"never": "shown"},
     "trustManifests": [
       {"contributor": "did:web:c.example",
        "signature": {"signer": "did:web:c.example", "profile": "did-web-v1", "issuedAt": "2025-01-01T00:00:00Z", "jws": "x..y"},
        "attestations": [{"type": "t", "uri": "https://a.example/1"}, {"type": "t", "uri": "https://a.example/2"}]},
       {"contributor": "did:web:d.example"}
     ],
     "extensions": {"s": "text", "count": 3, "obj": {"a": [1, "x"], "b": null}}},
    {"identifier": "urn:x:bare", "type": "text/plain", "tags": [], "extensions": {}},
    {"identifier": "urn:x:sub", "type": "application/velmora+json", "url": "sub.json"},
    {"identifier": "urn:x:uncached", "displayName": "Not here", "type": "application/velmora+json",
     "url": "https://tools.example/missing.json"},
    {"identifier": "urn:x:dup", "type": "text/plain", "description": "from tools"}
  ]
})";

// Registered after tools, so its urn:x:dup loses in an unscoped lookup.
const std::string kSecond = R"({
  "specVersion": "1.0",
  "entries": [
    {"identifier": "urn:x:dup", "type": "text/plain", "description": "from second"},
    {"identifier": "urn:x:only-second", "type": "application/json"}
  ]
})";

// Given whenever tools is walked, even when the lookup then fails; lookups scoped to second do not
// walk tools and give none.
const std::string kUncachedWarning =
    "warning: skipping nested catalog \"urn:x:uncached\": https://tools.example/missing.json is not in the local "
    "cache; run `velmora catalog update`\n";

class ProgramShow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stores the nested catalog under the URL that sub.json resolves to, without registering it.
    StoredRegistry(dir.registry())
        .add("tools", "https://tools.example/catalog.json", kTools)
        .store("https://tools.example/sub.json", nested_catalog())
        .add("second", "oci+layout:/srv/layout:latest", kSecond)
        .write();
  }
  void expect(std::vector<std::string> args, const std::string& out, const std::string& err = "",
              int status = 0) const {
    args.insert(args.begin(), "show");
    expect_run(dir, args, out, err, status);
  }

  RegistryFolder dir;
};

TEST_F(ProgramShow, PrintsEachPresentFieldBetweenTheRules) {
  // An entry with only identifier and type prints those two lines; urn:x:bare shows that empty
  // tags and empty extensions print nothing.
  expect({"urn:x:a"}, rule() + "  Identifier:  urn:x:a\n  Type:  text/plain\n" + rule(), kUncachedWarning);
  expect({"urn:x:bare"}, rule() + "  Identifier:  urn:x:bare\n  Type:  text/plain\n" + rule(), kUncachedWarning);
  // Fields print in a fixed order whatever the JSON order; data is never shown; extensions are
  // sorted by key (count, obj, s) with values as compact JSON; each trust manifest prints its
  // contributor and only the lines it has.
  expect({"urn:x:full"},
         rule() +
             "  Identifier:  urn:x:full\n"
             "  Name:  Full entry\n"
             "  Type:  application/json\n"
             "  Description:  Every field\n"
             "  Version:  2.1\n"
             "  Updated at:  2025-03-04T05:06:07Z\n"
             "  Tags:  one, two\n"
             "  URL:  https://tools.example/full.json\n"
             "  Publisher:  Pub (did:web:pub.example)\n"
             "  Digest:  sha256:0000000000000000000000000000000000000000000000000000000000000000\n"
             "  Trust contributor:  did:web:c.example\n"
             "  Signature:  present (profile did-web-v1, not verified)\n"
             "  Attestations:  2 attestation(s)\n"
             "  Trust contributor:  did:web:d.example\n"
             "  Extensions:\n"
             "    count: 3\n"
             "    obj: {\"a\":[1,\"x\"],\"b\":null}\n"
             "    s: \"text\"\n" +
             rule(),
         kUncachedWarning);
}

TEST_F(ProgramShow, ACatalogEntryListsUpToTenOfTheArtifactsBelowIt) {
  std::string bullets;
  for (int i = 1; i <= 10; ++i) bullets += fmt::format("    • urn:x:sub:{} ({})\n", i, i == 3 ? "Third" : "-");
  // Only the first ten of the twelve nested entries are bulleted, each with its name or a dash,
  // and the rest counted.
  expect({"urn:x:sub"},
         rule() + "  Identifier:  urn:x:sub\n  Type:  application/velmora+json\n  URL:  sub.json\n" +
             "  Nested entries:  12 entries\n" + bullets + "    … and 2 more\n" + rule(),
         kUncachedWarning);
  // A nested catalog that is not in the cache: no listing, and no failure.
  expect({"urn:x:uncached"},
         rule() +
             "  Identifier:  urn:x:uncached\n  Name:  Not here\n"
             "  Type:  application/velmora+json\n  URL:  https://tools.example/missing.json\n" +
             rule(),
         kUncachedWarning);
}

TEST_F(ProgramShow, ARegisteredCatalogIsFoundByItsRegistryIdentifier) {
  // The registration is itself an entry of type application/velmora+json whose URL is the
  // registry's copy of the catalog, named by the SHA-256 of its text.
  const std::string id = local_urn("tools");
  const std::string hash = sha256_hex(kTools);
  const std::string object = "file://" + dir.registry() + "/objects/" + hash + ".json";
  // The listing counts only artifacts, walking catalog entries in place: a, full and bare, the
  // twelve of sub, then dup, 16 in all; sub and uncached are not listed, so after ten bullets 6
  // remain, sub:8 to sub:11, sub:text and dup.
  expect(
      {id},
      rule() + "  Identifier:  " + id + "\n  Name:  tools\n  Type:  application/velmora+json\n" +
          "  Updated at:  2025-01-02T03:04:05+00:00\n  URL:  " + object + "\n  Extensions:\n" +
          "    org.velmora.velmora-cli: {\"contentHash\":\"" + hash +
          "\",\"entryCount\":0,\"lastUpdated\":\"2025-01-02T03:04:05+00:00\",\"sourceUrl\":\"https://"
          "tools.example/catalog.json\"}\n" +
          "  Nested entries:  16 entries\n" +
          "    • urn:x:a (-)\n    • urn:x:full (Full entry)\n    • urn:x:bare (-)\n" +
          [] {
            std::string b;
            for (int i = 1; i <= 7; ++i) b += fmt::format("    • urn:x:sub:{} ({})\n", i, i == 3 ? "Third" : "-");
            return b;
          }() +
          "    … and 6 more\n" + rule(),
      // The listing walks the catalog again: its warning is given once all the same.
      kUncachedWarning);
  // JSON prints the entry's own fields, with the extension object indented and no nested listing,
  // yet the warning still appears.
  expect({"--json", id},
         "{\n  \"identifier\": \"" + id +
             "\",\n  \"displayName\": \"tools\",\n  \"type\": \"application/velmora+json\",\n"
             "  \"url\": \"" +
             object +
             "\",\n  \"updatedAt\": \"2025-01-02T03:04:05+00:00\",\n  \"extensions\": {\n"
             "    \"org.velmora.velmora-cli\": {\n      \"contentHash\": \"" +
             hash +
             "\",\n      \"entryCount\": 0,\n      \"lastUpdated\": \"2025-01-02T03:04:05+00:00\",\n"
             "      \"sourceUrl\": \"https://tools.example/catalog.json\"\n    }\n  }\n}\n",
         kUncachedWarning);
}

TEST_F(ProgramShow, LookupTakesTheFirstEntryInWalkOrderWithTheExactIdentifier) {
  // Unscoped, tools is walked before second, so its copy of urn:x:dup is found first.
  expect({"urn:x:dup"}, rule() + "  Identifier:  urn:x:dup\n  Type:  text/plain\n  Description:  from tools\n" + rule(),
         kUncachedWarning);
  // A scope matches a registration's source or name without case; scoped to second, tools is not
  // walked and no warning appears.
  expect({"-s", "OCI+LAYOUT:/srv/layout:latest", "urn:x:dup"},
         rule() + "  Identifier:  urn:x:dup\n  Type:  text/plain\n  Description:  from second\n" + rule());
  expect({"--scope", "Second", "urn:x:only-second"},
         rule() + "  Identifier:  urn:x:only-second\n  Type:  application/json\n" + rule());
  // Identifiers match byte for byte: a change of case or a trailing space finds nothing, and the
  // error follows the warning.
  for (const char* missing : {"URN:X:A", "urn:x:a ", "urn:x:nope"}) {
    expect({missing}, "", kUncachedWarning + "error: entry not found: " + missing + "\n", 1);
  }
  // Within a scope the registration itself is not a candidate.
  const std::string id = local_urn("second");
  expect({"-s", "second", id}, "", "error: entry not found: " + id + "\n", 1);
  // An unknown scope fails before any walk, so no warning precedes the error.
  expect({"-s", "third", "urn:x:a"}, "",
         "error: catalog not found: no catalog matching \"third\" found. Use `velmora catalog list` to see "
         "registered catalogs.\n",
         1);
}

TEST_F(ProgramShow, AMediaTypeSelectsTheOneArtifactOfThatTypeBelowACatalog) {
  // Below a catalog entry, the media type picks the one nested artifact of that type.
  expect({"-m", "text/plain", "urn:x:sub"}, rule() + "  Identifier:  urn:x:sub:text\n  Type:  text/plain\n" + rule(),
         kUncachedWarning);
  // The catalog entry's own type selects the entry itself, shown with its nested listing.
  expect(
      {"-m", "application/velmora+json", "urn:x:sub"},
      rule() + "  Identifier:  urn:x:sub\n  Type:  application/velmora+json\n  URL:  sub.json\n" +
          "  Nested entries:  12 entries\n" +
          [] {
            std::string b;
            for (int i = 1; i <= 10; ++i) b += fmt::format("    • urn:x:sub:{} ({})\n", i, i == 3 ? "Third" : "-");
            return b;
          }() +
          "    … and 2 more\n" + rule(),
      kUncachedWarning);
  // More than one match is an error that gives their count, here eleven.
  expect({"-m", "application/json", "urn:x:sub"}, "",
         kUncachedWarning +
             "error: 11 entries of type \"application/json\" found in catalog \"urn:x:sub\"; use --scope to narrow "
             "the search\n",
         1);
  expect({"-m", "image/png", "urn:x:sub"}, "",
         kUncachedWarning + "error: entry not found: no entries of type \"image/png\" found in catalog \"urn:x:sub\"\n",
         1);
  // For an entry that is not a catalog, its own type must equal the requested one exactly, case
  // included.
  expect({"-m", "TEXT/plain", "urn:x:a"}, "",
         kUncachedWarning +
             "error: entry \"urn:x:a\" has type \"text/plain\" but --media-type \"TEXT/plain\" was requested\n",
         1);
  // A catalog entry whose contents are not cached cannot be searched below, so the cache message
  // becomes the error.
  expect({"-m", "text/plain", "urn:x:uncached"}, "",
         kUncachedWarning +
             "error: https://tools.example/missing.json is not in the local cache; run `velmora catalog update`\n",
         1);
}

}  // namespace
}  // namespace velmora::cli::testing
