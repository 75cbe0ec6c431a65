// Styling of the registry commands: colour forced on with exact escape
// sequences, off under NO_COLOR and for pipes, on by default for a
// terminal, where control characters from documents are escaped; pipes get
// the document's bytes unchanged.

#include <gtest/gtest.h>

#include "catalog/registry_fixture.hpp"

namespace velmora::cli::testing {
namespace {

// Standard ANSI SGR sequences: 1 bold, 2 dim, 32 green, 36 cyan, 0 reset.
const std::string kBold = "\x1b[1m";
const std::string kDim = "\x1b[2m";
const std::string kGreen = "\x1b[32m";
const std::string kCyan = "\x1b[36m";
const std::string kReset = "\x1b[0m";

// Every styled span ends with its own reset, so styles never carry over into the next text.
std::string styled(const std::string& style, const std::string& text) { return style + text + kReset; }

class ProgramCatalogStyle : public ::testing::Test {
 protected:
  void SetUp() override {
    // One artifact plus one nested catalog holding one artifact make the "2 entries" of the add
    // below.
    folder.put("top.json", catalog_json({artifact("urn:a"), nested("urn:n", "n.json")}));
    folder.put("n.json", catalog_json({artifact("urn:b")}));
  }
  RegistryFolder folder;
};

TEST_F(ProgramCatalogStyle, ForcedColourUsesTheseSequences) {
  // CLICOLOR_FORCE=1 wins over NO_COLOR=1, and colour is on even though the output is a pipe.
  const std::vector<std::pair<std::string, std::string>> forced = {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}};
  EXPECT_EQ(folder.run({"catalog", "list"}, forced).out,
            "No catalogs registered. Use " + styled(kCyan, "`velmora catalog add <name> <url>`") + " to add one.\n");
  EXPECT_EQ(folder.run({"catalog", "add", "docs", "top.json"}, forced).out,
            "Fetching catalog from " + styled(kCyan, "top.json") + "...\n" + styled(kGreen, "\u2713") + " \"" +
                styled(kBold, "docs") + "\" added (2 entries)\n");
  EXPECT_EQ(folder.run({"catalog", "update", "docs"}, forced).out,
            "Updating \"" + styled(kBold, "docs") + "\"... " + styled(kDim, "(up to date)") + "\n");
  // Dropping the nested catalog changes the hash and leaves one entry.
  folder.put("top.json", catalog_json({artifact("urn:a")}));
  const std::string hash = sha256_hex(catalog_json({artifact("urn:a")}));
  EXPECT_EQ(folder.run({"catalog", "update", "docs"}, forced).out,
            "Updating \"" + styled(kBold, "docs") + "\"... " + styled(kGreen, "updated") + " (1 entries, hash " +
                hash.substr(0, 8) + ")\n");
  // The layout is that of the plain table; each header is bold with the
  // spaces that fill its column.
  const std::string plain = folder.run({"catalog", "list"}).out;
  // The URL column is as wide as the only URL, so the bold "URL" header is padded with url_w - 3
  // spaces inside its span. "LAST UPDATED" is likewise padded to 20 characters.
  const std::size_t url_w = folder.file_url("top.json").size();
  // Everything after the header line must match the uncoloured listing exactly, so only the header
  // row is styled.
  EXPECT_EQ(folder.run({"catalog", "list"}, forced).out,
            styled(kBold, "NAME") + "  " + styled(kBold, "URL" + std::string(url_w - 3, ' ')) + "  " +
                styled(kBold, "ENTRIES") + "  " + styled(kBold, "LAST UPDATED        ") + "  " + styled(kBold, "HASH") +
                plain.substr(plain.find('\n')));
  EXPECT_EQ(folder.run({"catalog", "remove", "docs"}, forced).out,
            styled(kGreen, "\u2713") + " \"" + styled(kBold, "docs") + "\" removed.\n");
}

TEST_F(ProgramCatalogStyle, ColourIsOffForPipesAndUnderNoColour) {
  // The cases are: no variables, NO_COLOR, CLICOLOR_FORCE=0, and CLICOLOR=1 alone. None of them
  // turns colour on for a pipe.
  for (const std::vector<std::pair<std::string, std::string>>& env :
       std::vector<std::vector<std::pair<std::string, std::string>>>{
           {}, {{"NO_COLOR", "1"}}, {{"CLICOLOR_FORCE", "0"}}, {{"CLICOLOR", "1"}}}) {
    EXPECT_EQ(folder.run({"catalog", "list"}, env).out,
              "No catalogs registered. Use `velmora catalog add <name> <url>` to add one.\n");
  }
}

TEST_F(ProgramCatalogStyle, ATerminalGetsColourAndEscapedControlCharacters) {
  // A catalog whose nested entry's identifier holds ESC, a bell and a C1 control.
  const std::string identifier = "urn:\\u001b[31mred\\u0007\\u0085";
  folder.put("evil.json", catalog_json({nested(identifier, "missing.json")}));
  const std::string on_terminal = run_on_terminal(folder, {"catalog", "add", "evil", "evil.json"}).out;
  EXPECT_EQ(on_terminal, "Fetching catalog from " + styled(kCyan, "evil.json") +
                             "...\nwarning: skipping nested catalog \"urn:\\u{1b}[31mred\\u{7}\\u{85}\": cannot read " +
                             folder.file_url("missing.json") + ": No such file or directory\n" +
                             styled(kGreen, "\u2713") + " \"" + styled(kBold, "evil") + "\" added (0 entries)\n");
  // NO_COLOR on a terminal removes the styling, and the escaping leaves no raw ESC byte either.
  EXPECT_EQ(run_on_terminal(folder, {"catalog", "list"}, {"NO_COLOR=1"}).out.find('\x1b'), std::string::npos);

  // The table measures and fills the escaped texts.
  RegistryFolder listed;
  listed.put(
      "registry/catalog.json",
      catalog_json({R"({"identifier": "urn:x", "displayName": "a\u001bb", "type": "application/velmora+json"})"}));
  EXPECT_EQ(run_on_terminal(listed, {"catalog", "list"}, {"NO_COLOR=1"}).out,
            "NAME      URL  ENTRIES  LAST UPDATED          HASH\n" + std::string(8 + 3 + 45, '-') +
                "\na\\u{1b}b  -          0  -" + std::string(21, ' ') + "-\n");
  // On a pipe the raw 3-byte name sets no width beyond "NAME"'s 4, hence three spaces before "-".
  // The literal is split so that "b" is not read as part of the \x1b hex escape.
  EXPECT_NE(listed.run({"catalog", "list"})
                .out.find("\na\x1b"
                          "b   -"),
            std::string::npos);

  // A pipe gets the bytes as they are.
  folder.put("evil2.json", catalog_json({nested(identifier, "missing.json")}));
  const ProgramResult piped = folder.run({"catalog", "add", "evil2", "evil2.json"});
  // A pipe gets the decoded bytes: U+0085 appears as its UTF-8 form C2 85.
  EXPECT_EQ(piped.err, "warning: skipping nested catalog \"urn:\x1b[31mred\x07\xc2\x85\": cannot read " +
                           folder.file_url("missing.json") + ": No such file or directory\n");
}

}  // namespace
}  // namespace velmora::cli::testing
