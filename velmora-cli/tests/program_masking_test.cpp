// The password of a URL a catalog was registered from never reaches the
// screen: catalog list (table and JSON), search, show of the registration
// (block and JSON) and the messages that name a typed URL all show it as
// "***", and the user name and the rest of the URL as they are.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "catalog/registry_fixture.hpp"
#include "stored_registry.hpp"

namespace velmora::cli::testing {
namespace {

const std::string kSource = "https://user:secret@host.example/cat.json";
const std::string kShownSource = "https://user:***@host.example/cat.json";
const std::string kCatalog =
    R"({"specVersion": "1.0", "entries": [{"identifier": "urn:x:model", "displayName": "Model", "type": "text/plain", "data": "x"}]})";

std::string rule() {
  std::string line;
  for (int i = 0; i < 60; ++i) line += "─";
  return line;
}

class ProgramMasking : public ::testing::Test {
 protected:
  void SetUp() override { StoredRegistry(folder.registry()).add("private", kSource, kCatalog).write(); }

  // The registration's bookkeeping as compact JSON, its source masked.
  std::string bookkeeping() const {
    return fmt::format(
        R"({{"contentHash":"{}","entryCount":0,"lastUpdated":"2025-01-02T03:04:05+00:00","sourceUrl":"{}"}})", hash,
        kShownSource);
  }
  // The registration as indented JSON at `depth` levels, its source masked.
  std::string registration_json(int depth) const {
    const std::string pad(2 * depth, ' ');
    return fmt::format(
        "{0}{{\n{0}  \"identifier\": \"{1}\",\n{0}  \"displayName\": \"private\",\n"
        "{0}  \"type\": \"application/velmora+json\",\n{0}  \"url\": \"{2}\",\n"
        "{0}  \"updatedAt\": \"2025-01-02T03:04:05+00:00\",\n{0}  \"extensions\": {{\n"
        "{0}    \"org.velmora.velmora-cli\": {{\n{0}      \"contentHash\": \"{3}\",\n{0}      \"entryCount\": 0,\n"
        "{0}      \"lastUpdated\": \"2025-01-02T03:04:05+00:00\",\n{0}      \"sourceUrl\": \"{4}\"\n{0}    }}\n"
        "{0}  }}\n{0}}}",
        pad, urn, object_url(), hash, kShownSource);
  }
  std::string object_url() const { return "file://" + folder.registry() + "/objects/" + hash + ".json"; }

  RegistryFolder folder;
  const std::string hash = sha256_hex(kCatalog);
  const std::string urn = local_urn("private");
};

TEST_F(ProgramMasking, NoTextShowsThePassword) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status = 0;
  };
  const std::string typed = "https://user:secret@h.example/x";
  const std::string shown_typed = "https://user:***@h.example/x";
  const std::vector<Case> cases = {
      {{"catalog", "list"},
       "NAME     URL                                     ENTRIES  LAST UPDATED          HASH\n" + std::string(90, '-') +
           "\nprivate  " + kShownSource + "        0  2025-01-02T03:04:05   " + hash.substr(0, 8) + "\n"},
      {{"catalog", "list", "--json"},
       "{\n  \"specVersion\": \"1.0\",\n  \"host\": {\n    \"displayName\": \"velmora local registry\"\n  },\n"
       "  \"entries\": [\n" +
           registration_json(2) + "\n  ]\n}\n"},
      {{"search", "model"},
       "IDENTIFIER   NAME   DESCRIPTION" + std::string(51, ' ') + "TYPE        CATALOG\n" + std::string(116, '-') +
           "\nurn:x:model  Model  -" + std::string(61, ' ') + "text/plain  https://user:***@host.example…\n"},
      {{"show", urn},
       rule() + "\n  Identifier:  " + urn +
           "\n  Name:  private\n  Type:  application/velmora+json\n  Updated at:  2025-01-02T03:04:05+00:00\n"
           "  URL:  " +
           object_url() + "\n  Extensions:\n    org.velmora.velmora-cli: " + bookkeeping() +
           "\n  Nested entries:  1 entries\n    • urn:x:model (Model)\n" + rule() + "\n"},
      {{"show", urn, "--json"}, registration_json(0) + "\n"},
      {{"show", typed}, "", "error: entry not found: " + shown_typed + "\n", 1},
      {{"show", "-s", "private", typed}, "", "error: entry not found: " + shown_typed + "\n", 1},
      {{"pull", "-s", "private", typed}, "", "error: entry not found: " + shown_typed + "\n", 1},
      {{"pull", "ftp://user:secret@h.example/x"},
       "",
       "error: entry not found: ftp://user:***@h.example/x — run `velmora search ftp://user:***@h.example/x` or "
       "`velmora catalog add <name> <url>` first\n",
       1},
      {{"oci", "show", typed},
       "",
       "error: entry not found: " + shown_typed + " — run `velmora oci search " + shown_typed +
           "` or `velmora oci add <name> <layout-dir>` first\n",
       1},
      {{"oci", "pull", typed},
       "",
       "error: entry not found: " + shown_typed + " — run `velmora oci search " + shown_typed +
           "` or `velmora oci add <name> <layout-dir>` first\n",
       1},
      {{"catalog", "remove", typed},
       "",
       "error: catalog not found: no catalog matching \"" + shown_typed +
           "\" found. Use `velmora catalog list` to see registered catalogs.\n",
       1},
      // A typed identifier is read as the URL reader reads it: one in which
      // it finds no user information is shown whole.
      {{"show", "urn:x:a:b@c"}, "", "error: entry not found: urn:x:a:b@c\n", 1},
      {{"show", "mailto:bob@example.org"}, "", "error: entry not found: mailto:bob@example.org\n", 1},
      {{"show", "pkg:npm/x@1.0"}, "", "error: entry not found: pkg:npm/x@1.0\n", 1},
      {{"show", "x@a:b"}, "", "error: entry not found: x@a:b\n", 1},
  };
  for (const Case& c : cases) expect_run(folder, c.args, c.out, c.err, c.status);
}

}  // namespace
}  // namespace velmora::cli::testing
