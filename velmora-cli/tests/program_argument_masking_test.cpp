// A password in an argument never reaches the screen: every command that
// prints back a name, a scope, a source, an identifier, a media type, a
// keyword, a layout folder, a tag, a target or a path that the user typed,
// in a message, a warning, a table or JSON, shows its password as "***",
// and so does the argument parser when it quotes a word of the command line.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "../../oci/tests/support/layout_fixtures.hpp"
#include "catalog/registry_fixture.hpp"

namespace velmora::cli::testing {
namespace {

constexpr std::string_view kPassword = "S3cretPw";
// A bare address with a password, and as every output shows it.
const std::string kTyped = "u:S3cretPw@nohost.invalid";
const std::string kShown = "u:***@nohost.invalid";
// The same address under the user name "user".
const std::string kUserTyped = "user:S3cretPw@nohost.invalid";
const std::string kUserShown = "user:***@nohost.invalid";
// A catalog registered under a URL with a password as its name, and one
// registered from a layout in a folder and under a tag that read as
// addresses.
const std::string kName = "https://" + kTyped + "/c.json";
const std::string kShownName = "https://" + kShown + "/c.json";
const std::string kLayoutName = "oci-" + kTyped;
const std::string kShownLayoutName = "oci-" + kShown;
const std::string kShownLayoutSource = "oci+layout:" + kShown + "/lay:" + kShown;

const std::string kCatalog =
    R"({"specVersion": "1.0", "entries": [{"identifier": "urn:p:x", "type": "text/plain", "data": "x"}]})";

// `text` with the time stamps of the registry, whole or cut to seconds, and
// the time a refused connection took, as "<time>".
std::string without_times(const std::string& text) {
  static const std::regex times{R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+\+00:00|\+00:00)?|after \d+ ms)"};
  return std::regex_replace(text, times, "<time>");
}

std::string rule() {
  std::string line;
  for (int i = 0; i < 60; ++i) line += "─";
  return line;
}

// The usage error of the argument parser: the message, a tip, the usage.
std::string usage_error(std::string_view message, std::string_view tip, std::string_view usage) {
  std::string text = fmt::format("error: {}\n", message);
  if (!tip.empty()) text += fmt::format("\n  tip: {}\n", tip);
  return text + fmt::format("\nUsage: {}\n\nFor more information, try '--help'.\n", usage);
}

class ProgramArgumentMasking : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.put("c.json", kCatalog);
    folder.put(kTyped + "/bare.json",
               R"({"specVersion": "1.0", "entries": [{"identifier": "urn:p:y", "type": "text/plain"}]})");
    folder.put(kTyped + "/signed.json", std::string(velmora::testing::kSignedCatalog));
    folder.put(kTyped + "/empty.pub", "");
    std::filesystem::create_symlink("nowhere", folder.work() + "/" + kTyped + "/dangling");
    std::filesystem::create_directory(folder.work() + "/" + kTyped + "/links");
    std::filesystem::create_symlink("../x.txt", folder.work() + "/" + kTyped + "/links/x.txt");
    // A link into the registry folder under a name with a password.
    std::filesystem::create_symlink(folder.registry(), folder.work() + "/v:S3cretPw@nohost.invalid");
  }

  std::string object_url(const std::string& hash) const {
    return "file://" + folder.registry() + "/objects/" + hash + ".json";
  }

  // The content hash that "refs.json" records for `source`.
  std::string recorded_hash(const std::string& source) const {
    const std::regex line{"  \"" + std::regex_replace(source, std::regex(R"([.+*?^$()\[\]{}|\\])"), R"(\$&)") +
                          "\": \"([0-9a-f]{64})\""};
    for (const std::string& text : folder.refs_lines()) {
      std::smatch match;
      if (std::regex_match(text, match, line)) return match[1];
    }
    ADD_FAILURE() << "no hash recorded for " << source;
    return {};
  }

  // The bookkeeping of a registration as compact JSON.
  static std::string bookkeeping(const std::string& hash, const std::string& source, bool layout) {
    const std::string oci =
        layout ? fmt::format(R"("ociLayoutPath":"{0}/lay","ociRefName":"{0}","sourceType":"oci",)", kShown) : "";
    return fmt::format(R"({{"contentHash":"{}","entryCount":1,"lastUpdated":"<time>",{}"sourceUrl":"{}"}})", hash, oci,
                       source);
  }

  // A registration as indented JSON at `depth` levels.
  std::string registration_json(int depth, const std::string& urn, const std::string& name, const std::string& hash,
                                const std::string& source, bool layout) const {
    const std::string pad(2 * depth, ' ');
    const std::string oci = layout ? fmt::format(
                                         "{0}      \"ociLayoutPath\": \"{1}/lay\",\n"
                                         "{0}      \"ociRefName\": \"{1}\",\n"
                                         "{0}      \"sourceType\": \"oci\",\n",
                                         pad, kShown)
                                   : "";
    return fmt::format(
        "{0}{{\n{0}  \"identifier\": \"{1}\",\n{0}  \"displayName\": \"{2}\",\n"
        "{0}  \"type\": \"application/velmora+json\",\n{0}  \"url\": \"{3}\",\n"
        "{0}  \"updatedAt\": \"<time>\",\n{0}  \"extensions\": {{\n"
        "{0}    \"org.velmora.velmora-cli\": {{\n{0}      \"contentHash\": \"{4}\",\n{0}      \"entryCount\": 1,\n"
        "{0}      \"lastUpdated\": \"<time>\",\n{5}{0}      \"sourceUrl\": \"{6}\"\n{0}    }}\n"
        "{0}  }}\n{0}}}",
        pad, urn, name, object_url(hash), hash, oci, source);
  }

  // A registration as show prints it.
  std::string registration_block(const std::string& urn, const std::string& name, const std::string& hash,
                                 const std::string& source, bool layout) const {
    return rule() + "\n  Identifier:  " + urn + "\n  Name:  " + name +
           "\n  Type:  application/velmora+json\n  Updated at:  <time>\n  URL:  " + object_url(hash) +
           "\n  Extensions:\n    org.velmora.velmora-cli: " + bookkeeping(hash, source, layout) +
           "\n  Nested entries:  1 entries\n    • urn:p:x (-)\n" + rule() + "\n";
  }

  // Replaces the first `from` in the registry's "catalog.json" by `to`.
  void change_registry(const std::string& from, const std::string& to) const {
    std::string text = folder.registry_file("catalog.json");
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    folder.put("registry/catalog.json", text.replace(at, from.size(), to));
  }

  RegistryFolder folder;
};

TEST_F(ProgramArgumentMasking, NoCommandPrintsThePasswordOfAnArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> env = {};
  };
  const std::string hash = sha256_hex(kCatalog);
  const std::string urn = local_urn(kName);
  const std::string layout_urn =
      "urn:velmora:oci:" + local_urn(kLayoutName).substr(std::string("urn:velmora:local:").size());
  const std::string source = folder.file_url("c.json");
  const std::string not_registered = "Use `velmora catalog list` to see registered catalogs.";
  const std::string failed_read = "No such file or directory";

  // Runs the cases in turn, each on the registry the cases before it left.
  const auto run = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::string shown = fmt::format("velmora {}", fmt::join(c.args, " "));
      const ProgramResult result = folder.run(c.args, c.env);
      EXPECT_EQ(without_times(result.out), c.out) << shown;
      EXPECT_EQ(without_times(result.err), c.err) << shown;
      EXPECT_EQ(result.status, c.status) << shown;
      EXPECT_EQ(result.out.find(kPassword), std::string::npos) << shown;
      EXPECT_EQ(result.err.find(kPassword), std::string::npos) << shown;
    }
  };

  // Registrations under names, from folders and under tags with passwords.
  run({
      {{"catalog", "add", kName, "c.json"},
       "Fetching catalog from c.json...\n✓ \"" + kShownName + "\" added (1 entries)\n"},
      {{"catalog", "add", kName, "c.json"},
       "",
       fmt::format("error: a catalog named \"{0}\" is already registered. Use `velmora catalog update {0}` to refresh "
                   "it.\n",
                   kShownName),
       1},
      {{"catalog", "add", "other", "c.json"},
       "Fetching catalog from c.json...\n",
       fmt::format("error: URL is already registered as \"{0}\". Use `velmora catalog update {0}` to refresh it.\n",
                   kShownName),
       1},
      {{"catalog", "update", kName}, "Updating \"" + kShownName + "\"... (up to date)\n"},
      {{"show", urn}, registration_block(urn, kShownName, hash, source, false)},
      {{"show", urn, "--json"}, registration_json(0, urn, kShownName, hash, source, false) + "\n"},
      {{"oci", "export-layout", "c.json", kTyped + "/lay", "--tag", kTyped},
       fmt::format("exported OCI image layout to '{0}/lay' with tag '{0}'\n", kShown)},
      {{"oci", "export-layout", "c.json", kTyped + "/lay"},
       "",
       fmt::format("failed to export OCI layout to '{0}/lay': OCI layout output directory '{0}/lay' must be empty or "
                   "not exist\n",
                   kShown),
       1},
      {{"oci", "add", kLayoutName, kTyped + "/lay", "-r", kTyped},
       fmt::format("✓ \"{0}\" added (1 entries, from OCI layout {1}/lay:{1})\n", kShownLayoutName, kShown)},
      {{"oci", "add", kLayoutName, kTyped + "/lay", "-r", kTyped},
       "",
       fmt::format("error: a catalog named \"{0}\" is already registered. Use `velmora catalog update {0}` to refresh "
                   "it.\n",
                   kShownLayoutName),
       1},
  });
  const std::string layout_hash = recorded_hash("oci+layout:" + kTyped + "/lay:" + kTyped);
  run({
      {{"catalog", "list", "--json"},
       "{\n  \"specVersion\": \"1.0\",\n  \"host\": {\n    \"displayName\": \"velmora local registry\"\n  },\n"
       "  \"entries\": [\n" +
           registration_json(2, urn, kShownName, hash, source, false) + ",\n" +
           registration_json(2, layout_urn, kShownLayoutName, layout_hash, kShownLayoutSource, true) + "\n  ]\n}\n"},
      {{"show", layout_urn}, registration_block(layout_urn, kShownLayoutName, layout_hash, kShownLayoutSource, true)},
  });

  // Lookups by a name, a scope, an identifier, a media type or a keyword.
  run({
      {{"catalog", "update", "https://" + kUserTyped + "/c.json"},
       "",
       fmt::format("error: catalog not found: no catalog named \"https://{}/c.json\". {}\n", kUserShown,
                   not_registered),
       1},
      {{"catalog", "remove", kUserTyped},
       "",
       fmt::format("error: catalog not found: no catalog matching \"{}\" found. {}\n", kUserShown, not_registered),
       1},
      {{"show", "urn:p:x", "-s", kUserTyped},
       "",
       fmt::format("error: catalog not found: no catalog matching \"{}\" found. {}\n", kUserShown, not_registered),
       1},
      {{"pull", "urn:p:x", "-s", kUserTyped},
       "",
       fmt::format("error: catalog not found: no catalog matching \"{}\" found. {}\n", kUserShown, not_registered),
       1},
      {{"oci", "add", "z", "https://" + kUserTyped},
       "",
       fmt::format("error: failed to import OCI layout from 'https://{}': I/O error: {}\n", kUserShown, failed_read),
       1},
      {{"oci", "add", "z", "oci+layout:https://" + kUserTyped},
       "",
       fmt::format("error: failed to import OCI layout from 'oci+layout:https://{}': I/O error: {}\n", kUserShown,
                   failed_read),
       1},
      {{"show", kTyped}, "", "error: entry not found: " + kShown + "\n", 1},
      {{"pull", kTyped},
       "",
       fmt::format(
           "error: entry not found: {0} — run `velmora search {0}` or `velmora catalog add <name> <url>` first\n",
           kShown),
       1},
      {{"oci", "show", kTyped},
       "",
       fmt::format("error: entry not found: {0} — run `velmora oci search {0}` or `velmora oci add <name> "
                   "<layout-dir>` first\n",
                   kShown),
       1},
      {{"oci", "pull", kTyped},
       "",
       fmt::format("error: entry not found: {0} — run `velmora oci search {0}` or `velmora oci add <name> "
                   "<layout-dir>` first\n",
                   kShown),
       1},
      {{"show", "urn:p:x", "-m", kTyped},
       "",
       "error: entry \"urn:p:x\" has type \"text/plain\" but --media-type \"" + kShown + "\" was requested\n",
       1},
      {{"pull", urn, "-m", kTyped},
       "",
       fmt::format("error: entry not found: no entries of type \"{}\" found in catalog \"{}\"\n", kShown, urn),
       1},
      {{"search", kTyped}, "No entries found matching \"" + kShown + "\".\n"},
      {{"oci", "search", kTyped}, "No OCI entries found matching \"" + kShown + "\".\n"},
      {{"search", "-r", "(" + kTyped}, "", "error: missing ): (" + kShown + "\n", 1},
  });

  // Sources, documents, layouts, keys and outputs given as paths.
  const std::string unpackable = fmt::format(
      "failed to pack '{}/bare.json' as OCI artifacts: catalog entry 'urn:p:y' must contain exactly one of url or data "
      "before packing to OCI\n",
      kShown);
  const std::string registry_refusal =
      "error: refusing to write over the registry's file 'v:***@nohost.invalid/objects'\n";
  run({
      {{"catalog", "add", "z", "_" + kTyped},
       "Fetching catalog from _" + kShown + "...\n",
       fmt::format("error: cannot resolve path \"_{}\": {}\n", kShown, failed_read),
       1},
      {{"catalog", "add", "z", "u:S3cretPw@127.0.0.1:9"},
       "Fetching catalog from u:***@127.0.0.1:9...\n",
       "error: no Velmora found for \"u:***@127.0.0.1:9\"\n"
       "  https://u:***@127.0.0.1:9/ (direct): error sending request: connection failed: Failed to connect to "
       "127.0.0.1 port 9 <time>: Couldn't connect to server\n"
       "  https://u:***@127.0.0.1:9/.well-known/velmora.json (well-known): error sending request: connection failed: "
       "Failed to connect to 127.0.0.1 port 9 <time>: Couldn't connect to server\n"
       "  (there is no local file \"u:***@127.0.0.1:9\" either)\n",
       1},
      {{"validate", kTyped + "/none.json"},
       "",
       fmt::format("failed to parse '{}/none.json': I/O error: {}\n", kShown, failed_read),
       1},
      {{"format", kTyped + "/none.json"},
       "",
       fmt::format("failed to parse '{}/none.json': I/O error: {}\n", kShown, failed_read),
       1},
      {{"verify", kTyped + "/none.json"},
       "",
       fmt::format("failed to read '{}/none.json': {}\n", kShown, failed_read),
       1},
      {{"verify", "c.json", "--did-document", kTyped},
       "",
       "--did-document must be DID=PATH, found '" + kShown + "'\n",
       2},
      {{"verify", "c.json", "--did-document", kTyped + "=c.json"},
       "",
       "--did-document: \"" + kShown + "\" is not a did:web DID\n",
       2},
      {{"verify", "c.json", "--did-document", "did:web:" + kTyped + "=c.json"},
       "",
       "--did-document: \"did:***@nohost.invalid\" must be a root did:web DID with a lowercase domain\n",
       2},
      {{"verify", "c.json", "--did-document", "did:web:a.example=" + kTyped + "/none"},
       "",
       fmt::format("failed to read DID document '{}/none': {}\n", kShown, failed_read),
       2},
      {{"oci", "pack", kTyped + "/bare.json"}, "", unpackable, 1},
      {{"oci", "unpack", kTyped + "/none.json"},
       "",
       fmt::format("failed to read '{}/none.json': {}\n", kShown, failed_read),
       1},
      {{"oci", "export-layout", kTyped + "/bare.json", "out"}, "", unpackable, 1},
      {{"oci", "export-layout", kTyped + "/signed.json", "out", "--cosign-key", "key.pem", "--cosign-public-key",
        kTyped + "/empty.pub"},
       "",
       fmt::format("failed to attach Cosign verification artifacts: public key file '{}/empty.pub' is empty\n", kShown),
       1},
      {{"oci", "unpack-layout", kTyped + "/lay", "--ref-name", "x" + kTyped},
       "",
       fmt::format("failed to import OCI layout from '{0}/lay': OCI layout is missing velmora root reference 'x{0}'\n",
                   kShown),
       1},
      {{"oci", "unpack-layout", kTyped + "/none"},
       "",
       fmt::format("failed to import OCI layout from '{}/none': I/O error: {}\n", kShown, failed_read),
       1},
      {{"oci", "export-layout", "c.json", "v:S3cretPw@nohost.invalid/objects"}, "", registry_refusal, 1},
      {{"oci", "push", "c.json", "x", "--to-oci-layout-path", "v:S3cretPw@nohost.invalid/objects"},
       "",
       registry_refusal,
       1},
      {{"oci", "push", "c.json", kTyped},
       "",
       fmt::format("failed to export temporary OCI layout for '{}': I/O error: {}\n", kShown, failed_read),
       1,
       {{"TMPDIR", folder.work() + "/none"}}},
      {{"pull", "urn:p:x", "-o", kTyped + "/x.txt"}, fmt::format("✓ \"urn:p:x\" written to {}/x.txt\n", kShown)},
      {{"pull", "urn:p:x", "-o", kTyped}, fmt::format("✓ \"urn:p:x\" written to {}/x.txt\n", kShown)},
      {{"pull", "urn:p:x", "-o", kTyped + "/dangling"},
       "",
       fmt::format("error: refusing to write through the dangling symbolic link '{}/dangling'\n", kShown),
       1},
      {{"pull", "urn:p:x", "-o", kTyped + "/links"},
       "",
       fmt::format("error: refusing to write through the symbolic link '{}/links/x.txt'\n", kShown),
       1},
  });

  // The argument parser's own errors.
  run({
      {{kTyped}, "", usage_error("unrecognized subcommand '" + kShown + "'", "", "velmora [COMMAND]"), 2},
      {{"help", kTyped}, "", usage_error("unrecognized subcommand '" + kShown + "'", "", "velmora [COMMAND]"), 2},
      {{"catalog", kTyped},
       "",
       usage_error("unrecognized subcommand '" + kShown + "'", "", "velmora catalog <COMMAND>"),
       2},
      {{"show", "urn:p:x", kTyped},
       "",
       usage_error("unexpected argument '" + kShown + "' found", "", "velmora show [OPTIONS] <IDENTIFIER>"),
       2},
      {{"show", "urn:p:x", "--json=" + kTyped},
       "",
       usage_error("unexpected value '" + kShown + "' for '--json': it takes no value", "",
                   "velmora show [OPTIONS] <IDENTIFIER>"),
       2},
      {{"show", "-" + kTyped},
       "",
       usage_error("unexpected argument '-u' found", fmt::format("to pass '-{0}' as a value, use '-- -{0}'", kShown),
                   "velmora show [OPTIONS] <IDENTIFIER>"),
       2},
      {{"catalog", "list", "--bogus=" + kTyped},
       "",
       usage_error("unexpected argument '--bogus=" + kShown + "' found", "", "velmora catalog list [OPTIONS]"),
       2},
      {{"pull", "urn:p:x", "-o", "-" + kTyped},
       "",
       usage_error("a value is required for '--output <OUTPUT>' but none was supplied",
                   fmt::format("to pass '-{0}' as the value, use '--output=-{0}'", kShown),
                   "velmora pull [OPTIONS] <IDENTIFIER>"),
       2},
      {{"search", "x", "-n", kTyped},
       "",
       usage_error("invalid value '" + kShown +
                       "' for '--limit <LIMIT>': expected a whole number from 0 to 18446744073709551615",
                   "", "velmora search [OPTIONS] <KEYWORD>"),
       2},
      {{"oci", "export-layout", "c.json", "out", "--cosign-key", "k", "--sigstore-services", kTyped},
       "",
       usage_error("invalid value '" + kShown +
                       "' for '--sigstore-services <SIGSTORE_SERVICES>'\n"
                       "  [possible values: tlog, tsa]",
                   "", "velmora oci export-layout [OPTIONS] <PATH> <LAYOUT_DIR>"),
       2},
      {{"show", "\xff" + kTyped},
       "",
       usage_error("invalid UTF-8 in argument '\uFFFD" + kShown + "'", "", "velmora show [OPTIONS] <IDENTIFIER>"),
       2},
  });

  // The warning and the messages about registrations the registry holds:
  // one without its source, one whose object cannot be named.
  change_registry("\"sourceUrl\"", "\"sourceUri\"");
  run({{{"catalog", "update", kName}, "", "error: catalog \"" + kShownName + "\" has no recorded sourceUrl\n", 1}});
  change_registry("\"contentHash\": \"" + hash + "\"", "\"contentHash\": \"zz\"");
  run({
      {{"catalog", "remove", kName},
       "✓ \"" + kShownName + "\" removed.\n",
       "warning: skipping the stored object of \"" + kShownName + "\": invalid content hash \"zz\"\n"},
      {{"catalog", "list"},
       "NAME                      URL                                                       ENTRIES  LAST UPDATED     "
       "     HASH\n" +
           std::string(125, '-') + "\n" + kShownLayoutName + "  " + kShownLayoutSource + "        1  <time>   " +
           layout_hash.substr(0, 8) + "\n"},
      {{"catalog", "remove", kLayoutName}, "✓ \"" + kShownLayoutName + "\" removed.\n"},
  });
}

}  // namespace
}  // namespace velmora::cli::testing
