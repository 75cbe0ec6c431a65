// Messages that quote texts from documents: on a terminal, control
// characters (ESC, C1) and bidirectional overrides and isolates in them are
// shown escaped, on standard error as on standard output; a pipe gets the
// document's bytes unchanged.

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "catalog/registry_fixture.hpp"
#include "stored_registry.hpp"

namespace velmora::cli::testing {
namespace {

// A text that would set the terminal's title, start a C1 control sequence
// and reverse the text after it: in JSON, as the program gets it, and as a
// terminal shows it.
const std::string kJson = R"(\u001b]0;t\u0007\u009b1m\u202e\u2066)";
// Adjacent literals end the hex escape `\x9b` before "1m", because '1' is a hex digit and would
// otherwise be read as part of that escape; these are the bytes a shell passes in arguments and a
// pipe should get back unchanged.
const std::string kRaw =
    "\x1b]0;t\x07\xc2\x9b"
    "1m\xe2\x80\xae\xe2\x81\xa6";
const std::string kShown = R"(\u{1b}]0;t\u{7}\u{9b}1m\u{202e}\u{2066})";

// `show` prints this line above and below an entry; it is built in a loop because the box-drawing
// character takes several UTF-8 bytes, so `std::string(60, c)` cannot produce it.
std::string rule() {
  std::string line;
  for (int i = 0; i < 60; ++i) line += "─";
  return line;
}
const std::string kRule = rule();

// Entries whose members carry the text where the commands quote them.
std::string evil_catalog() {
  // The text sits in a type, a digest algorithm, identifiers and a URL. "urn:x:none" has neither
  // data nor url, and the two "urn:x:twice" entries are identical, so `validate` reports the
  // duplicate at entries[6], the second copy.
  return catalog_json({
      fmt::format(R"({{"identifier": "urn:x:typed", "type": "text/plain{}", "data": "x"}})", kJson),
      fmt::format(R"({{"identifier": "urn:x:digest", "type": "text/plain", "data": "x", "digest": "sha3{}:00"}})",
                  kJson),
      fmt::format(R"({{"identifier": "urn:x:bad{}", "type": "text/plain", "data": "x", "digest": "sha256:{}"}})", kJson,
                  std::string(64, '0')),
      fmt::format(R"({{"identifier": "urn:x:none{}", "type": "text/plain"}})", kJson),
      fmt::format(R"({{"identifier": "urn:x:url", "type": "text/plain", "url": "http://[{}"}})", kJson),
      fmt::format(R"({{"identifier": "urn:x:twice{}", "type": "text/plain", "data": 1}})", kJson),
      fmt::format(R"({{"identifier": "urn:x:twice{}", "type": "text/plain", "data": 1}})", kJson),
  });
}

// An image layout whose index names a blob by a digest that holds the text.
std::string evil_index() {
  // The manifest's digest is "sha256:" followed by the text, so importing the layout fails with an
  // invalid-digest message that quotes the digest.
  return fmt::format(
      R"({{"schemaVersion": 2, "mediaType": "application/vnd.oci.image.index.v1+json", "manifests": [{{"mediaType": "application/vnd.oci.image.index.v1+json", )"
      R"("artifactType": "application/velmora+json", "digest": "sha256:{}", "size": 2, "annotations": {{"org.opencontainers.image.ref.name": "latest"}}}}]}})",
      kJson);
}

class ProgramTerminalMessages : public ::testing::Test {
 protected:
  // Registers two catalogs: "evil", stored with its content, and one whose name carries the raw
  // text and whose URL is other.json. The `catalog add` case expects the name to be quoted because
  // that URL is already registered.
  void SetUp() override {
    folder.put("evil.json", evil_catalog());
    folder.put("lay/oci-layout", R"({"imageLayoutVersion": "1.0.0"})");
    folder.put("lay/index.json", evil_index());
    StoredRegistry(folder.registry())
        .add("evil", folder.file_url("evil.json"), evil_catalog())
        .add("named" + kRaw, folder.file_url("other.json"), catalog_json({}))
        .write();
    folder.put("other.json", catalog_json({}));
  }
  // The cases name files in this folder by relative paths such as "evil.json" and "lay".
  RegistryFolder folder;
};

TEST_F(ProgramTerminalMessages, DocumentTextsInMessagesAreEscapedOnATerminal) {
  // The `urn:x:url` error quotes this URL as the base that the relative URL is resolved against.
  const std::string evil_url = folder.file_url("evil.json");
  struct Case {
    std::vector<std::string> args;
    std::string shown;  // everything the terminal got
    // Most cases fail; only the `show urn:x:typed` case sets 0.
    int status = 1;
  };
  // Arguments carry the raw bytes, as a shell would pass them, and the expected output carries the
  // escaped form. In the not-found case the trailing "x" shows that only the control characters
  // change. The validate and verify errors are listed duplicate first, not in entry order.
  const std::vector<Case> cases = {
      {{"show", "urn:x:typed"},
       kRule + "\n  Identifier:  urn:x:typed\n  Type:  text/plain" + kShown + "\n" + kRule + "\n",
       0},
      {{"show", "urn:x:typed", "-m", "text/plain"},
       "error: entry \"urn:x:typed\" has type \"text/plain" + kShown +
           "\" but --media-type \"text/plain\" was requested\n"},
      {{"pull", "urn:x:digest", "-o", "-"},
       "error: cannot check digest of \"urn:x:digest\": unsupported digest algorithm 'sha3" + kShown + "'\n"},
      {{"pull", "urn:x:bad" + kRaw, "-o", "-"},
       "error: content of \"urn:x:bad" + kShown + "\" does not match its digest sha256:" + std::string(64, '0') + "\n"},
      {{"pull", "urn:x:none" + kRaw},
       "error: entry \"urn:x:none" + kShown + "\" has neither inline data nor a URL to fetch\n"},
      {{"pull", "urn:x:url"},
       "error: cannot resolve \"http://[" + kShown + "\" against \"" + evil_url + "\": invalid IPv6 address\n"},
      {{"show", "urn:x:none" + kRaw + "x"}, "error: entry not found: urn:x:none" + kShown + "x\n"},
      {{"oci", "show", "urn:x:none" + kRaw},
       "error: entry not found: urn:x:none" + kShown + " — run `velmora oci search urn:x:none" + kShown +
           "` or `velmora oci add <name> <layout-dir>` first\n"},
      {{"catalog", "add", "again", "other.json"},
       "Fetching catalog from other.json...\nerror: URL is already registered as \"named" + kShown +
           "\". Use `velmora catalog update named" + kShown + "` to refresh it.\n"},
      {{"oci", "unpack-layout", "lay"},
       "failed to import OCI layout from 'lay': invalid OCI digest 'sha256:" + kShown + "'\n"},
      {{"oci", "add", "fromlayout", "lay"},
       "error: failed to import OCI layout from 'lay': invalid OCI digest 'sha256:" + kShown + "'\n"},
      {{"validate", "evil.json"},
       "catalog is invalid\nconformance: minimal\nerrors:\n  - catalog.entries[6]: duplicate identifier \"urn:x:twice" +
           kShown +
           "\" without version differentiation\n  - catalog.entries[1].digest: unsupported digest algorithm 'sha3" +
           kShown + "'\n  - catalog.entries[3]: entry must have exactly one of 'url' or 'data'\n"},
      {{"verify", "evil.json", "--offline"},
       "catalog is invalid\nerrors:\n  - catalog.entries[6]: duplicate identifier \"urn:x:twice" + kShown +
           "\" without version differentiation\n  - catalog.entries[1].digest: unsupported digest algorithm 'sha3" +
           kShown +
           "'\n  - catalog.entries[3]: entry must have exactly one of 'url' or 'data'\nconformance: minimal\n"
           "urn:x:typed (catalog.entries[0])\n  no trust manifests\nurn:x:digest (catalog.entries[1])\n  no trust "
           "manifests\nurn:x:bad" +
           kShown + " (catalog.entries[2])\n  no trust manifests\nurn:x:none" + kShown +
           " (catalog.entries[3])\n  no trust manifests\nurn:x:url (catalog.entries[4])\n  no trust manifests\n"
           "urn:x:twice" +
           kShown + " (catalog.entries[5])\n  no trust manifests\nurn:x:twice" + kShown +
           " (catalog.entries[6])\n  no trust manifests\n"},
  };
  for (const Case& c : cases) {
    // The joined arguments label a failing case.
    const std::string shown = fmt::format("{}", fmt::join(c.args, " "));
    // NO_COLOR=1 keeps colour sequences out of the output, so escaping is the only transformation
    // left to compare.
    const ProgramResult result = run_on_terminal(folder, c.args, {"NO_COLOR=1"});
    EXPECT_EQ(result.out, c.shown) << shown;
    EXPECT_EQ(result.status, c.status) << shown;
  }
}

// Through pipes the same messages must hold kRaw byte for byte, not kShown.
TEST_F(ProgramTerminalMessages, PipesGetTheDocumentTextsByteForByte) {
  expect_run(folder, {"pull", "urn:x:digest", "-o", "-"}, "",
             "error: cannot check digest of \"urn:x:digest\": unsupported digest algorithm 'sha3" + kRaw + "'\n", 1);
  expect_run(folder, {"oci", "unpack-layout", "lay"}, "",
             "failed to import OCI layout from 'lay': invalid OCI digest 'sha256:" + kRaw + "'\n", 1);
  // Only the digest line is checked, by searching standard error, not the whole report.
  const ProgramResult validated = folder.run({"validate", "evil.json"});
  EXPECT_NE(validated.err.find("unsupported digest algorithm 'sha3" + kRaw + "'\n"), std::string::npos)
      << validated.err;
}

}  // namespace
}  // namespace velmora::cli::testing
