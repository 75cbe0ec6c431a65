// velmora search: the artifact entries of the registered catalogs that hold
// a keyword or match a pattern, as a table or a catalog document, over a
// registry folder written in its on-disk form.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "program_runner.hpp"
#include "stored_registry.hpp"

namespace velmora::cli::testing {
namespace {

// The first registration: phi holds the keyword only in its tags, notes only in its description,
// typed only in its type, and inner-llama sits in the inline data of a nested catalog entry, which
// the search walks into.
const std::string kTools = R"({
  "specVersion": "1.0",
  "entries": [
    {"identifier": "urn:x:tools:llama-3", "displayName": "llama-3", "type": "application/octet-stream",
     "description": "A model", "url": "https://tools.example/llama.bin"},
    {"identifier": "urn:x:tools:phi", "type": "text/plain", "tags": ["LLAMA", "small"]},
    {"identifier": "urn:x:tools:notes", "type": "application/json", "description": "has a needle inside"},
    {"identifier": "urn:x:tools:typed", "type": "application/needle"},
    {"identifier": "urn:x:tools:nested", "type": "application/velmora+json", "data": {
      "specVersion": "1.0",
      "entries": [{"identifier": "urn:x:tools:inner-llama", "type": "text/plain"}]}}
  ]
})";

// Registered second, so its rows follow those of tools; it repeats phi's identifier, and its
// description is a multibyte text over sixty bytes long.
const std::string kDocs = R"({
  "specVersion": "1.0",
  "entries": [
    {"identifier": "urn:x:tools:phi", "type": "text/plain", "displayName": "Phi again"},
    {"identifier": "urn:x:docs:long", "type": "text/markdown",
     "description": "Ünïcödé text that is longer than sixty bytes once it is written out in UTF-8 form"}
  ]
})";

class ProgramSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration order sets walk order and so row order: every row from tools comes before any
    // row from docs.
    StoredRegistry(dir.registry())
        .add("tools", "https://tools.example/catalog.json", kTools)
        .add("docs", "file:///srv/docs/catalog.json", kDocs)
        .write();
  }
  // Takes args by value because it puts the search subcommand in front before handing them on with
  // the shared folder.
  void expect(std::vector<std::string> args, const std::string& out, const std::string& err = "",
              int status = 0) const {
    args.insert(args.begin(), "search");
    expect_run(dir, args, out, err, status);
  }

  RegistryFolder dir;
};

// The table as the search lays it out for these widths.
std::string table(std::size_t id_w, std::size_t name_w, std::size_t type_w,
                  const std::vector<std::array<std::string, 5>>& rows) {
  // Each width passed in is that of the column's longest cell or header: in the first test 23 is
  // the length of urn:x:tools:inner-llama, and a name column of dashes alone keeps the width 4 of
  // NAME.
  std::string out = fmt::format("{:<{}}  {:<{}}  {:<60}  {:<{}}  CATALOG\n", "IDENTIFIER", id_w, "NAME", name_w,
                                "DESCRIPTION", "TYPE", type_w);
  out += std::string(id_w + name_w + type_w + 90, '-') + "\n";
  for (const auto& r : rows) {
    out += fmt::format("{:<{}}  {:<{}}  {:<60}  {:<{}}  {}\n", r[0], id_w, r[1], name_w, r[2], r[3], type_w, r[4]);
  }
  return out;
}

// The 34-character source URL cut to 29 characters and an ellipsis; the 29-character file URL of
// docs stays whole.
const std::string kToolsCut = "https://tools.example/catalog…";

TEST_F(ProgramSearch, AKeywordMatchesIdentifierNameDescriptionAndTagsWithoutCase) {
  const std::string llama = table(23, 7, 24,
                                  {{"urn:x:tools:llama-3", "llama-3", "A model", "application/octet-stream", kToolsCut},
                                   {"urn:x:tools:phi", "-", "-", "text/plain", kToolsCut},
                                   {"urn:x:tools:inner-llama", "-", "-", "text/plain", kToolsCut}});
  // Rows come in walk order: the top-level matches, then inner-llama from the nested catalog; phi
  // matches through its tag LLAMA.
  expect({"Llama"}, llama);
  // A pattern is matched with case, so (?i) gives the keyword's result and the plain Llama below
  // finds nothing.
  expect({"--regex", "(?i)llama"}, llama);
  expect({"-r", "Llama"}, "No entries found matching \"Llama\".\n");
  // Only the identifier, name, description and tags count: not the type, not the catalog.
  expect({"needle"},
         table(17, 4, 16, {{"urn:x:tools:notes", "-", "has a needle inside", "application/json", kToolsCut}}));
  expect({"tools.example"}, "No entries found matching \"tools.example\".\n");
}

TEST_F(ProgramSearch, TheLimitCutsTheListAndItsHintNamesTwiceTheLimit) {
  // With one row, inner-llama is gone and the identifier column narrows to 19, the length of
  // urn:x:tools:llama-3.
  expect({"-n", "1", "llama"},
         table(19, 7, 24, {{"urn:x:tools:llama-3", "llama-3", "A model", "application/octet-stream", kToolsCut}}) +
             "\n(showing first 1 results — use -n 2 to see more)\n");
  const std::string two = table(19, 7, 24,
                                {{"urn:x:tools:llama-3", "llama-3", "A model", "application/octet-stream", kToolsCut},
                                 {"urn:x:tools:phi", "-", "-", "text/plain", kToolsCut}}) +
                          "\n(showing first 2 results — use -n 4 to see more)\n";
  expect({"--limit", "2", "llama"}, two);
  // A limit of zero shows nothing and no hint, in the table and in JSON alike.
  expect({"-n", "0", "llama"}, "No entries found matching \"llama\".\n");
  expect({"-n", "0", "--json", "llama"}, "{\n  \"specVersion\": \"1.0\",\n  \"entries\": []\n}\n");
}

TEST_F(ProgramSearch, CellsAreCutOnCharacterBoundariesWithAnEllipsis) {
  // 59 bytes of text, the cut falling inside no character, and the ellipsis.
  const std::string description = "Ünïcödé text that is longer than sixty bytes once it is…";
  expect({"docs:long"},
         table(15, 4, 13, {{"urn:x:docs:long", "-", description, "text/markdown", "file:///srv/docs/catalog.json"}}));
}

TEST_F(ProgramSearch, JsonHoldsTheMatchesOnceEachByIdentifierAndVersion) {
  // Both phi entries share an identifier and have no version, so JSON keeps only the first seen,
  // from tools, with its tags.
  expect({"--json", "phi"}, R"({
  "specVersion": "1.0",
  "entries": [
    {
      "identifier": "urn:x:tools:phi",
      "type": "text/plain",
      "tags": [
        "LLAMA",
        "small"
      ]
    }
  ]
}
)");
  // The table keeps both.
  expect({"urn:x:tools:phi"},
         table(15, 9, 10,
               {{"urn:x:tools:phi", "-", "-", "text/plain", kToolsCut},
                {"urn:x:tools:phi", "Phi again", "-", "text/plain", "file:///srv/docs/catalog.json"}}));
}

TEST_F(ProgramSearch, APatternTheEngineRefusesIsAnErrorNeverACrash) {
  // A refused pattern prints only error: and the engine's message on standard error, nothing on
  // standard output, and exits with 1.
  expect({"--regex", "(unclosed"}, "", "error: missing ): (unclosed\n", 1);
  expect({"--regex", "a{1001}"}, "", "error: invalid repetition size: {1001}\n", 1);
  // Linear time: a pattern that backtracking engines take exponential time over.
  expect({"--regex", "(x+x+)+y"}, "No entries found matching \"(x+x+)+y\".\n");
}

// Uses no fixture, so no registry is written beforehand; the search must not make one either.
TEST(ProgramSearchEmpty, NoRegistryFindsNothingAndCreatesNothing) {
  const RegistryFolder dir;
  expect_run(dir, {"search", "x"}, "No entries found matching \"x\".\n");
  EXPECT_FALSE(std::filesystem::exists(dir.registry()));
}

}  // namespace
}  // namespace velmora::cli::testing
