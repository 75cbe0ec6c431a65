// A password in an argument never reaches the screen: every command that
// prints back a name, a scope, a source, an identifier, a media type, a
// keyword, a layout folder, a tag, a target or a path that the user typed,
// in a message, a warning, a table or JSON, shows as "***" the password
// that the program's reader of that text finds in it, and so does the
// argument parser when it quotes a word of the command line. A source or a
// scope is read as the source resolver reads it, where a bare
// "user:pass@host" is an address; any other text as the URL reader reads
// it, where it is not, and such a text is shown as typed.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "../../oci/tests/support/layout_fixtures.hpp"
#include "catalog/registry_fixture.hpp"

namespace velmora::cli::testing {
namespace {

// A text typed in every position of the commands: as typed, as the URL
// reader shows it and as the source resolver shows it. The bare form is an
// address only to the source resolver; the form with a scheme is one to
// every reader.
struct Form {
  std::string name;
  std::string typed;
  std::string url;
  std::string source;
  // A link into the registry folder, under a name of the same form.
  std::string link;
  std::string shown_link;
};
const Form kBare{"Bare",
                 "u:S3cretPw@nohost.invalid",
                 "u:S3cretPw@nohost.invalid",
                 "u:***@nohost.invalid",
                 "v:S3cretPw@nohost.invalid",
                 "v:S3cretPw@nohost.invalid"};
const Form kWithScheme{"WithScheme",
                       "x://u:S3cretPw@nohost.invalid",
                       "x://u:***@nohost.invalid",
                       "x://u:***@nohost.invalid",
                       "y://v:S3cretPw@nohost.invalid",
                       "y://v:***@nohost.invalid"};
// A form is named by its name in test names and messages.
void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

// A catalog registered under a URL with a password as its name.
const std::string kName = "https://u:S3cretPw@nohost.invalid/c.json";
const std::string kShownName = "https://u:***@nohost.invalid/c.json";
// A bare address under the user name "user", as the source resolver shows
// it.
const std::string kUserTyped = "user:S3cretPw@nohost.invalid";
const std::string kUserShown = "user:***@nohost.invalid";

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

// The table of `catalog list` with one registration: its name, its source
// cut to 60 characters and its hash; the columns as wide as their cells.
std::string list_table(const std::string& name, const std::string& source, const std::string& hash) {
  const std::string url = source.size() <= 60 ? source : source.substr(0, 59) + "…";
  const std::size_t url_width = std::min<std::size_t>(source.size(), 60);
  return fmt::format("{:<{}}  {:<{}}  ENTRIES  LAST UPDATED          HASH\n{}\n{}  {}{}        1  <time>   {}\n",
                     "NAME", name.size(), "URL", url_width, std::string(name.size() + url_width + 45, '-'), name, url,
                     std::string(url_width - std::min(url_width, source.size()), ' '), hash.substr(0, 8));
}

// The usage error of the argument parser: the message, a tip, the usage.
std::string usage_error(std::string_view message, std::string_view tip, std::string_view usage) {
  std::string text = fmt::format("error: {}\n", message);
  if (!tip.empty()) text += fmt::format("\n  tip: {}\n", tip);
  return text + fmt::format("\nUsage: {}\n\nFor more information, try '--help'.\n", usage);
}

class ProgramArgumentMasking : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    const std::string& typed = GetParam().typed;
    folder.put("c.json", kCatalog);
    folder.put(typed + "/bare.json",
               R"({"specVersion": "1.0", "entries": [{"identifier": "urn:p:y", "type": "text/plain"}]})");
    folder.put(typed + "/signed.json", std::string(velmora::testing::kSignedCatalog));
    folder.put(typed + "/empty.pub", "");
    std::filesystem::create_symlink("nowhere", folder.work() + "/" + typed + "/dangling");
    std::filesystem::create_directory(folder.work() + "/" + typed + "/links");
    std::filesystem::create_symlink("../x.txt", folder.work() + "/" + typed + "/links/x.txt");
    // A link into the registry folder under a name of the same form.
    const std::filesystem::path link = folder.work() + "/" + GetParam().link;
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(folder.registry(), link);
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
        layout ? fmt::format(R"("ociLayoutPath":"{0}/lay","ociRefName":"{0}","sourceType":"oci",)", GetParam().url)
               : "";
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
                                         pad, GetParam().url)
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

TEST_P(ProgramArgumentMasking, EveryCommandShowsAnArgumentAsItsReaderReadsIt) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> env = {};
  };
  const Form& form = GetParam();
  const bool bare = &form == &kBare || form.name == kBare.name;
  const std::string& kTyped = form.typed;
  const std::string& kShown = form.url;
  const std::string kLayoutName = "oci-" + kTyped;
  const std::string kShownLayoutName = "oci-" + kShown;
  const std::string kShownLayoutSource = "oci+layout:" + kShown + "/lay:" + kShown;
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
      // A folder named so is no address to the source resolver.
      {{"oci", "add", "z", "oci+layout:https://" + kUserTyped},
       "",
       fmt::format("error: failed to import OCI layout from 'oci+layout:https://{}': I/O error: {}\n", kUserTyped,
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
      // The pattern is no address to the URL reader.
      {{"search", "-r", "(" + kTyped}, "", "error: missing ): (" + kTyped + "\n", 1},
  });

  // Sources, documents, layouts, keys and outputs given as paths.
  const std::string unpackable = fmt::format(
      "failed to pack '{}/bare.json' as OCI artifacts: catalog entry 'urn:p:y' must contain exactly one of url or data "
      "before packing to OCI\n",
      kShown);
  const std::string registry_refusal =
      "error: refusing to write over the registry's file '" + form.shown_link + "/objects'\n";
  // A path that starts with "_" is no address to any reader; the source
  // resolver reads one with "://" as an address and one without as a path.
  const std::string underscored = "_" + kTyped;
  const std::string underscored_error =
      bare ? fmt::format("error: cannot resolve path \"{}\": {}\n", underscored, failed_read)
           : fmt::format("error: cannot discover a catalog from \"{}\": relative URL without a base\n", underscored);
  run({
      {{"catalog", "add", "z", underscored}, "Fetching catalog from " + underscored + "...\n", underscored_error, 1},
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
      // A DID is no address to the URL reader.
      {{"verify", "c.json", "--did-document", "did:web:" + kTyped + "=c.json"},
       "",
       "--did-document: \"did:web:" + kTyped + "\" must be a root did:web DID with a lowercase domain\n",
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
      {{"oci", "export-layout", "c.json", form.link + "/objects"}, "", registry_refusal, 1},
      {{"oci", "push", "c.json", "x", "--to-oci-layout-path", form.link + "/objects"}, "", registry_refusal, 1},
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
      // A word that starts with "-" is no address to the URL reader.
      {{"show", "-" + kTyped},
       "",
       usage_error(fmt::format("unexpected argument '-{}' found", kTyped.front()),
                   fmt::format("to pass '-{0}' as a value, use '-- -{0}'", kTyped),
                   "velmora show [OPTIONS] <IDENTIFIER>"),
       2},
      {{"catalog", "list", "--bogus=" + kTyped},
       "",
       usage_error("unexpected argument '--bogus=" + kShown + "' found", "", "velmora catalog list [OPTIONS]"),
       2},
      {{"pull", "urn:p:x", "-o", "-" + kTyped},
       "",
       usage_error("a value is required for '--output <OUTPUT>' but none was supplied",
                   fmt::format("to pass '-{0}' as the value, use '--output=-{0}'", kTyped),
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
       usage_error("invalid UTF-8 in argument '\uFFFD" + kTyped + "'", "", "velmora show [OPTIONS] <IDENTIFIER>"),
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
      {{"catalog", "list"}, list_table(kShownLayoutName, kShownLayoutSource, layout_hash)},
      {{"catalog", "remove", kLayoutName}, "✓ \"" + kShownLayoutName + "\" removed.\n"},
  });
}

// Shapes that the URL reader reads as addresses with a password while they
// look like none (extra slashes, a backslash, a scheme in capitals), a
// pattern whose refused piece holds part of a password, and texts with
// ":" and "@" that no reader reads as an address.
TEST(ProgramArgumentShapes, EachTextIsShownAsTheProgramReadsIt) {
  RegistryFolder folder;
  folder.put("c.json", kCatalog);
  const std::string not_registered = "Use `velmora catalog list` to see registered catalogs.";
  const auto refused_at = [](const std::string& address, const std::string& shown_input) {
    const std::string failed =
        "error sending request: connection failed: Failed to connect to 127.0.0.1 port 9 <time>: Couldn't connect to "
        "server";
    return fmt::format(
        "error: no Velmora found for \"{0}\"\n  {1}/c.json (direct): {2}\n  {1}/.well-known/velmora.json (well-known): "
        "{2}\n",
        shown_input, address, failed);
  };
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  const std::vector<Case> cases = {
      {{"catalog", "add", "z", "https:///user:S3cretPw@127.0.0.1:9/c.json"},
       "Fetching catalog from https:///user:***@127.0.0.1:9/c.json...\n",
       refused_at("https://user:***@127.0.0.1:9", "https:///user:***@127.0.0.1:9/c.json"),
       1},
      {{"catalog", "add", "z", "HTTPS:////user:S3cretPw@127.0.0.1:9/c.json"},
       "Fetching catalog from HTTPS:////user:***@127.0.0.1:9/c.json...\n",
       refused_at("https://user:***@127.0.0.1:9", "HTTPS:////user:***@127.0.0.1:9/c.json"),
       1},
      {{"catalog", "add", "z", "https://\\user:S3cretPw@127.0.0.1:9/c.json"},
       "Fetching catalog from https://\\user:***@127.0.0.1:9/c.json...\n",
       refused_at("https://user:***@127.0.0.1:9", "https://\\user:***@127.0.0.1:9/c.json"),
       1},
      {{"catalog", "update", "HTTPS:////user:S3cretPw@host"},
       "",
       "error: catalog not found: no catalog named \"HTTPS:////user:***@host\". " + not_registered + "\n",
       1},
      {{"catalog", "remove", "https://\\user:S3cretPw@host"},
       "",
       "error: catalog not found: no catalog matching \"https://\\user:***@host\" found. " + not_registered + "\n",
       1},
      {{"oci", "add", "z", "https:///user:S3cretPw@host"},
       "",
       "error: failed to import OCI layout from 'https:///user:***@host': I/O error: No such file or directory\n",
       1},
      {{"pull", "HTTPS:////user:S3cretPw@host"},
       "",
       "error: entry not found: HTTPS:////user:***@host — run `velmora search HTTPS:////user:***@host` or `velmora "
       "catalog add <name> <url>` first\n",
       1},
      {{"search", "x", "-n", "https:///user:S3cretPw@host"},
       "",
       usage_error("invalid value 'https:///user:***@host' for '--limit <LIMIT>': expected a whole number from 0 to "
                   "18446744073709551615",
                   "", "velmora search [OPTIONS] <KEYWORD>"),
       2},
      {{"show", "x", "https:///user:S3cretPw@host"},
       "",
       usage_error("unexpected argument 'https:///user:***@host' found", "", "velmora show [OPTIONS] <IDENTIFIER>"),
       2},
      {{"help", "HTTPS:////user:S3cretPw@host"},
       "",
       usage_error("unrecognized subcommand 'HTTPS:////user:***@host'", "", "velmora [COMMAND]"),
       2},
      {{"catalog", "list", "--bogus=https://user:S3cretPw@host"},
       "",
       usage_error("unexpected argument '--bogus=https://user:***@host' found", "", "velmora catalog list [OPTIONS]"),
       2},
      // The piece of the pattern that the library quotes shows "***" where
      // it overlaps the password of the whole pattern.
      {{"search", "--regex", "https://user:S3c[retPw@host/x"}, "", "error: missing ]: ***@host/x\n", 1},
      {{"validate", "--json", "https://user:S3cretPw@host.example/catalog.json"},
       "{\n  \"conformanceLevel\": null,\n  \"errors\": [\n    {\n      \"code\": null,\n      "
       "\"message\": \"failed to parse input: I/O error: No such file or directory\",\n      \"path\": "
       "\"https://user:***@host.example/catalog.json\"\n    }\n  ],\n  \"valid\": false,\n  \"warnings\": []\n}\n",
       "",
       1},
      // Texts with ":" and "@" that no reader reads as an address.
      {{"show", "mailto:bob@example.org"}, "", "error: entry not found: mailto:bob@example.org\n", 1},
  };
  for (const Case& c : cases) {
    const std::string shown = fmt::format("velmora {}", fmt::join(c.args, " "));
    const ProgramResult result = folder.run(c.args);
    EXPECT_EQ(without_times(result.out), c.out) << shown;
    EXPECT_EQ(without_times(result.err), c.err) << shown;
    EXPECT_EQ(result.status, c.status) << shown;
  }
}

// A name, a path and a layout's source in which no reader finds a password
// are shown as typed, in every output that shows them.
TEST(ProgramArgumentShapes, NamesAndPathsWithoutAPasswordAreShownAsTyped) {
  RegistryFolder folder;
  folder.put("c.json", kCatalog);
  const auto expect = [&](const std::vector<std::string>& args, const std::string& out, const std::string& err,
                          int status) {
    const ProgramResult result = folder.run(args);
    EXPECT_EQ(without_times(result.out), out) << fmt::format("{}", fmt::join(args, " "));
    EXPECT_EQ(result.err, err) << fmt::format("{}", fmt::join(args, " "));
    EXPECT_EQ(result.status, status) << fmt::format("{}", fmt::join(args, " "));
  };
  expect({"catalog", "add", "team:ops@corp", "c.json"},
         "Fetching catalog from c.json...\n✓ \"team:ops@corp\" added (1 entries)\n", "", 0);
  expect({"catalog", "add", "team:ops@corp", "c.json"}, "",
         "error: a catalog named \"team:ops@corp\" is already registered. Use `velmora catalog update team:ops@corp` "
         "to refresh it.\n",
         1);
  expect({"catalog", "update", "team:ops@corp"}, "Updating \"team:ops@corp\"... (up to date)\n", "", 0);
  const ProgramResult listed = folder.run({"catalog", "list", "--json"});
  EXPECT_NE(listed.out.find("\"displayName\": \"team:ops@corp\""), std::string::npos) << listed.out;
  const ProgramResult table = folder.run({"catalog", "list"});
  EXPECT_TRUE(table.out.find("\nteam:ops@corp  file://") != std::string::npos) << table.out;
  expect({"pull", "urn:p:x", "-o", "a:b@c/out.txt"}, "",
         "error: cannot write 'a:b@c/out.txt': No such file or directory\n", 1);
  std::filesystem::create_directories(folder.work() + "/a:b@c");
  expect({"pull", "urn:p:x", "-o", "a:b@c/out.txt"}, "✓ \"urn:p:x\" written to a:b@c/out.txt\n", "", 0);

  // A layout registered from a folder and under a ref that hold ":" and
  // "@": its source is shown the same in the list and in a search.
  expect({"oci", "export-layout", "c.json", "u:p@lay", "--tag", "x"},
         "exported OCI image layout to 'u:p@lay' with tag 'x'\n", "", 0);
  expect({"oci", "add", "lay", "u:p@lay", "-r", "x"}, "✓ \"lay\" added (1 entries, from OCI layout u:p@lay:x)\n", "",
         0);
  const ProgramResult layouts = folder.run({"catalog", "list"});
  EXPECT_TRUE(layouts.out.find("\nlay            oci+layout:u:p@lay:x ") != std::string::npos) << layouts.out;
  const ProgramResult found = folder.run({"oci", "search", "x"});
  EXPECT_TRUE(found.out.find("text/plain  oci+layout:u:p@lay:x\n") != std::string::npos) << found.out;
}

INSTANTIATE_TEST_SUITE_P(Forms, ProgramArgumentMasking, ::testing::Values(kBare, kWithScheme),
                         [](const ::testing::TestParamInfo<Form>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::cli::testing
