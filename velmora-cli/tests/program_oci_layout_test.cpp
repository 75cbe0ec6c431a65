// velmora oci export-layout, unpack-layout and push, run as a program with
// the cosign and oras stand-ins of the test tree: what they print, the exact
// argument lists of every external run, failures of those programs, and no
// temporary folder left behind whatever the outcome. One test pushes to a
// real registry on 127.0.0.1 and reads everything back.

#include <gtest/gtest.h>

#include <regex>

#include <fmt/format.h>

#include "../../oci/tests/support/layout_fixtures.hpp"
#include "program_runner.hpp"
#include "support/registry_server.hpp"
#include "velmora/oci/image_layout.hpp"
#include "velmora/oci/record_json.hpp"
#include "velmora/platform/process.hpp"

namespace velmora::cli::testing {
namespace {

using velmora::testing::kEmptyCatalog;
using velmora::testing::kSignedCatalog;
using velmora::testing::replace_listed_blob;
using velmora::testing::standin_folder;

// A catalog whose one entry has both a url and data, which the packing step refuses (see the
// "cannot pack" cases).
const std::string kBoth = R"({"entries": [{"identifier": "x", "url": "https://a.example", "data": 1}]})";

// A working folder with the catalogs, a key, a private $TMPDIR and the log
// of the stand-ins.
class OciProgram : public ::testing::Test {
 protected:
  // The tmp folder is made first because run() checks it with std::filesystem::is_empty, which
  // throws on a missing path. The key is a fresh P-256 key from openssl for the --cosign-key runs.
  // A failed openssl run only marks the test failed; construction carries on.
  OciProgram() {
    std::filesystem::create_directory(tmp());
    dir.write("catalog.json", std::string(kSignedCatalog));
    dir.write("empty.json", std::string(kEmptyCatalog));
    dir.write("both.json", kBoth);
    std::vector<std::string> args{"ecparam", "-name", "prime256v1",           "-genkey",
                                  "-noout",  "-out",  dir.path() + "/key.pem"};
    auto made = platform::run_process("openssl", args);
    EXPECT_TRUE(made && made->status.success());
  }

  // Passed as TMPDIR, so every temporary folder velmora makes lands here, where run() can check
  // that it was removed.
  std::string tmp() const { return dir.path() + "/tmp"; }

  // A run of velmora with the stand-ins; `behaviour` goes to STANDIN_BEHAVIOUR.
  ProgramRun standin_run(std::vector<std::string> args, std::string behaviour = "",
                         std::vector<std::pair<std::string, std::string>> env = {}) const {
    ProgramRun r;
    r.args = std::move(args);
    // STANDIN_BEHAVIOUR is always set, even to an empty string. The cosign and oras binaries point
    // into standin_folder(), so no real signing or pushing happens unless a test overrides them.
    r.env = {{"TMPDIR", tmp()},
             {"STANDIN_LOG", dir.path() + "/log"},
             {"STANDIN_BEHAVIOUR", behaviour},
             {"VELMORA_COSIGN_BIN", standin_folder() + "/cosign"},
             {"VELMORA_ORAS_BIN", standin_folder() + "/oras"}};
    // Each override first erases the default of the same name and then appends, so the value
    // replaces the default instead of adding a second one. For example {"VELMORA_COSIGN_BIN", ""}
    // leaves an empty program path, which the failure tests rely on.
    for (auto& [name, value] : env) {
      std::erase_if(r.env, [&](const auto& pair) { return pair.first == name; });
      r.env.emplace_back(name, value);
    }
    return r;
  }

  // Runs velmora in the folder.
  ProgramResult run(const ProgramRun& r) {
    // Run in the working folder, so relative arguments such as "catalog.json" or "out" resolve
    // there.
    ProgramResult result = run_program_in(r, dir.path());
    // Checked after every run through this overload, whether it succeeded or failed. Tests that
    // call run_program_in directly skip this check.
    EXPECT_TRUE(std::filesystem::is_empty(tmp())) << "a temporary folder was left behind";
    return result;
  }

  // Shorthand that builds the run from standin_run; stdout_to lets a test send standard output to
  // a full device.
  ProgramResult run(std::vector<std::string> args, std::string behaviour = "",
                    std::vector<std::pair<std::string, std::string>> env = {}, StdoutTo stdout_to = StdoutTo::pipe) {
    ProgramRun r = standin_run(std::move(args), std::move(behaviour), std::move(env));
    r.stdout_to = stdout_to;
    return run(r);
  }

  // The argument lists logged since the last call, with the temporary
  // layout folder shown as LAYOUT, the working folder as DIR and the number
  // of a descriptor that oras inherits as N.
  std::vector<std::string> take_log() {
    std::vector<std::string> lines;
    std::istringstream in(read_file(dir.path() + "/log"));
    // The tmp() path is escaped for the regex so that its dots and other metacharacters match
    // literally. It is then followed by the folder name with its two numbers, so a path like
    // "<tmp>/velmora-oras-layout-123-4" becomes LAYOUT.
    const std::regex layout(std::regex_replace(tmp(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                            "/velmora-oras-layout-[0-9]+-[0-9]+");
    for (std::string line; std::getline(in, line);) {
      // LAYOUT is substituted before DIR because the layout path contains the working folder.
      // Replacing DIR first would leave no tmp() path for the layout pattern to match.
      line = std::regex_replace(line, layout, "LAYOUT");
      // Descriptor numbers differ from run to run, so they are all shown as N.
      line = std::regex_replace(line, std::regex("/proc/self/fd/[0-9]+"), "/proc/self/fd/N");
      lines.push_back(std::regex_replace(line, std::regex(dir.path()), "DIR"));
    }
    // Removing the log means the next call sees only later runs. Tests also treat a missing log as
    // proof that no external program ran.
    std::filesystem::remove(dir.path() + "/log");
    return lines;
  }

  ScratchDir dir;
};

// The expected output of unpack-layout is velmora's own "format" of the same catalog, run in a
// separate scratch folder. Comparing against it avoids depending on the catalog's original
// spacing.
std::string formatted(const std::string& catalog) {
  ScratchDir scratch;
  scratch.write("c.json", catalog);
  return run_program_in(ProgramRun{{"format", "c.json"}}, scratch.path()).out;
}

// The subject digests that get referrer runs, in ascending order.
std::vector<std::string> subjects_of(std::string_view catalog) {
  std::vector<std::string> keys;
  // Only the keys of the packed catalog's referrers are kept; these are the digests that push
  // sends to oras one by one after the catalog.
  for (const auto& [digest, list] : velmora::testing::pack_of(catalog).referrers) keys.push_back(digest);
  return keys;
}

TEST_F(OciProgram, ExportLayoutThenUnpackLayoutGivesTheCatalogBack) {
  // No --cosign-key is given, so export runs no external program and writes only the layout.
  ProgramResult exported = run({"oci", "export-layout", "catalog.json", "out", "--tag", "v1"});
  EXPECT_EQ(exported.out, "exported OCI image layout to 'out' with tag 'v1'\n");
  EXPECT_EQ(exported.err, "");
  EXPECT_EQ(exported.status, 0);
  ProgramResult unpacked = run({"oci", "unpack-layout", "out"});
  EXPECT_EQ(unpacked.out, formatted(std::string(kSignedCatalog)));
  EXPECT_EQ(unpacked.err, "");
  EXPECT_EQ(unpacked.status, 0);
  // Naming the exported tag explicitly must pick the same root as the default, so the output is
  // identical.
  ProgramResult by_tag = run({"oci", "unpack-layout", "out", "--ref-name", "v1"});
  EXPECT_EQ(by_tag.out, unpacked.out);
  // "-" reads the catalog from the run's input. With no --tag the tag defaults to 'latest'. This
  // run bypasses the fixture's environment and the tmp check.
  ProgramResult from_stdin =
      run_program_in(ProgramRun{{"oci", "export-layout", "-", "in"}, std::string(kEmptyCatalog)}, dir.path());
  EXPECT_EQ(from_stdin.out, "exported OCI image layout to 'in' with tag 'latest'\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/log")) << "no external program without a key";
}

TEST_F(OciProgram, ExportLayoutAndUnpackLayoutFailures) {
  // "taken" now holds a layout, so exporting to it again hits the must-be-empty rule, and
  // "taken/index.json" is a file for the "a file on the way" case.
  ASSERT_EQ(run({"oci", "export-layout", "catalog.json", "taken"}).status, 0);
  // "spaces" is an existing empty folder for the blank-tag case. "bare" has no oci-layout file.
  std::filesystem::create_directory(dir.path() + "/spaces");
  std::filesystem::create_directory(dir.path() + "/bare");
  // A layout whose root index blob is gone.
  ASSERT_EQ(run({"oci", "export-layout", "empty.json", "rootless"}).status, 0);
  std::smatch rootless;
  const std::string rootless_index = read_file(dir.path() + "/rootless/index.json");
  // The first sha256 digest in index.json is the root descriptor's, and group 1 holds its hex
  // part. Deleting that blob makes import fail on exactly that path.
  ASSERT_TRUE(std::regex_search(rootless_index, rootless, std::regex("sha256:([0-9a-f]{64})")));
  std::filesystem::remove(dir.path() + "/rootless/blobs/sha256/" + rootless[1].str());
  // The root index replaced by an index without the catalog's annotations.
  ASSERT_EQ(run({"oci", "export-layout", "empty.json", "broken"}).status, 0);
  const std::string index = read_file(dir.path() + "/broken/index.json");
  std::smatch root;
  ASSERT_TRUE(std::regex_search(index, root, std::regex("sha256:[0-9a-f]{64}")));
  // The expected "failed to unpack" message, rather than "failed to import", shows that the
  // replaced root blob still passes the layout checks. Only the missing velmora annotations stop
  // it.
  replace_listed_blob(
      dir.path() + "/broken", root[0].str(),
      R"({"schemaVersion":2,"mediaType":"application/vnd.oci.image.index.v1+json","artifactType":"application/velmora+json","manifests":[]})");
  // The message prefixes name the stage that failed: parse, pack, export, import or unpack. Each
  // case's expected status is 1.
  const std::vector<ProgramCase> cases{
      {"not empty",
       {{"oci", "export-layout", "catalog.json", "taken"}},
       "",
       "failed to export OCI layout to 'taken': OCI layout output directory 'taken' must be empty or not exist\n",
       1},
      {"a file on the way",
       {{"oci", "export-layout", "catalog.json", "taken/index.json/lay"}},
       "",
       "failed to export OCI layout to 'taken/index.json/lay': I/O error: 'taken/index.json' is not a folder\n",
       1},
      {"blank tag",
       {{"oci", "export-layout", "catalog.json", "spaces", "--tag", " "}},
       "",
       "failed to export OCI layout to 'spaces': OCI layout tag must not be empty\n",
       1},
      {"missing catalog",
       {{"oci", "export-layout", "missing.json", "x"}},
       "",
       "failed to parse 'missing.json': I/O error: No such file or directory\n",
       1},
      {"not a catalog on stdin",
       {{"oci", "export-layout", "-", "x"}, "[]"},
       "",
       "failed to parse stdin: JSON error: invalid type: sequence, expected struct Velmora at line 1 column 1\n",
       1},
      {"cannot pack",
       {{"oci", "export-layout", "both.json", "x"}},
       "",
       "failed to pack 'both.json' as OCI artifacts: catalog entry 'x' must contain exactly one of url or data "
       "before packing to OCI\n",
       1},
      {"missing layout",
       {{"oci", "unpack-layout", "nowhere"}},
       "",
       "failed to import OCI layout from 'nowhere': I/O error: No such file or directory\n",
       1},
      {"no layout files",
       {{"oci", "unpack-layout", "bare"}},
       "",
       "failed to import OCI layout from 'bare': I/O error: 'oci-layout': No such file or directory\n",
       1},
      {"missing blob",
       {{"oci", "unpack-layout", "rootless"}},
       "",
       "failed to import OCI layout from 'rootless': I/O error: 'blobs/sha256/" + rootless[1].str() +
           "': No such file or directory\n",
       1},
      {"unknown tag",
       {{"oci", "unpack-layout", "taken", "--ref-name", "v2"}},
       "",
       "failed to import OCI layout from 'taken': OCI layout is missing velmora root reference 'v2'\n",
       1},
      {"cannot unpack",
       {{"oci", "unpack-layout", "broken"}},
       "",
       "failed to unpack OCI layout from 'broken': OCI index is missing velmora.specVersion annotation\n",
       1},
  };
  // Run directly, without the fixture's environment, since none of these cases reaches an external
  // program.
  for (const ProgramCase& c : cases) {
    ProgramResult result = run_program_in(c.run, dir.path());
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
  }
  // The three cases aimed at "x" fail while parsing or packing, before any output folder is made.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/x"));
  // The blank-tag refusal comes after the blobs folder was already written, so "spaces/blobs" is
  // expected to exist.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/spaces/blobs"));
}

// Each kind of blob of an exported layout, changed by one trailing space
// (JSON stays JSON) or in one byte: unpack-layout and oci add refuse the
// layout, naming the blob and, for the space, both sizes, and print and
// register nothing.
TEST_F(OciProgram, LayoutBlobsAreCheckedAgainstTheirSizesAndDigests) {
  ASSERT_EQ(run({"oci", "export-layout", "catalog.json", "layout"}).status, 0);
  const std::filesystem::path layout = dir.path() + "/layout";
  // The top-level index lists the root first, then each entry manifest, then the referrers.
  auto index = oci::load_image_index_from_slice(read_file(layout / "index.json"));
  ASSERT_TRUE(index);
  const oci::OciDescriptor root = index->manifests[0];
  auto root_index = oci::read_layout_index_blob(layout, root);
  ASSERT_TRUE(root_index);
  // The first entry holds inline data; the referrers, listed after the
  // entries, are trust manifests.
  const oci::OciDescriptor entry = root_index->manifests[0];
  auto entry_manifest = oci::read_layout_manifest(layout, entry);
  ASSERT_TRUE(entry_manifest);
  // The first referrer sits after the root and the entries. For example, with two entries the root
  // is at 0, the entries at 1 and 2, and the first referrer at 3.
  const oci::OciDescriptor referrer = index->manifests[1 + root_index->manifests.size()];
  auto referrer_manifest = oci::read_layout_manifest(layout, referrer);
  ASSERT_TRUE(referrer_manifest);

  struct Case {
    std::string kind;
    oci::OciDescriptor blob;
  };
  struct Change {
    std::string name;
    // A plain function pointer; the captureless lambdas below convert to it.
    std::string (*of)(std::string bytes);
    std::string refusal;  // after "blob '<digest>' "
  };
  for (const Case& c : std::vector<Case>{{"root index", root},
                                         {"entry manifest", entry},
                                         {"entry config", entry_manifest->config},
                                         {"data layer", entry_manifest->layers.at(0)},
                                         {"trust manifest referrer", referrer},
                                         {"trust manifest", referrer_manifest->config},
                                         {"signing input", referrer_manifest->layers.at(0)}}) {
    for (const Change& change : std::vector<Change>{
             {"a trailing space", [](std::string bytes) { return bytes + " "; },
              fmt::format("is {} bytes long, but its descriptor gives {}", c.blob.size + 1, c.blob.size)},
             {"its last byte changed",
              [](std::string bytes) {
                // Flipping the lowest bit keeps the length the same, so only the digest check can
                // catch this change.
                bytes.back() = static_cast<char>(bytes.back() ^ 1);
                return bytes;
              },
              "does not match its digest"}}) {
      SCOPED_TRACE(c.kind + ", " + change.name);
      // Every case starts from a fresh copy of the good layout, so an earlier change never leaks
      // into the next case.
      std::filesystem::remove_all(dir.path() + "/changed");
      std::filesystem::copy(layout, dir.path() + "/changed", std::filesystem::copy_options::recursive);
      // layout_blob_path turns the digest into the blob's relative path under the layout, and the
      // changed bytes are written back in place.
      const std::string blob = "changed/" + oci::layout_blob_path(c.blob.digest).value().string();
      dir.write(blob, change.of(read_file(dir.path() + "/" + blob)));
      const std::string refusal =
          "failed to import OCI layout from 'changed': blob '" + c.blob.digest + "' " + change.refusal + "\n";

      ProgramResult unpacked = run({"oci", "unpack-layout", "changed"});
      EXPECT_EQ(unpacked.out, "");
      EXPECT_EQ(unpacked.err, refusal);
      EXPECT_EQ(unpacked.status, 1);
      // oci add gets its cache folder under the working folder. It must fail with the same
      // refusal, prefixed with "error: ", and must not create that folder at all.
      ProgramResult added =
          run({"oci", "add", "changed", "changed"}, "", {{"VELMORA_CACHE_DIR", dir.path() + "/registry"}});
      EXPECT_EQ(added.out, "");
      EXPECT_EQ(added.err, "error: " + refusal);
      EXPECT_EQ(added.status, 1);
      EXPECT_FALSE(std::filesystem::exists(dir.path() + "/registry")) << "oci add wrote to the registry";
    }
  }
}

TEST_F(OciProgram, ExportLayoutSignsWithCosign) {
  ProgramResult result = run(
      {"oci", "export-layout", "catalog.json", "out", "--cosign-key", "key.pem", "--sigstore-services", "tlog,tlog"});
  EXPECT_EQ(result.out,
            "attached Cosign verification artifacts for 3 trust manifest(s)\n"
            "exported OCI image layout to 'out' with tag 'latest'\n");
  EXPECT_EQ(result.err,
            "note: each signature is recorded in the public Rekor transparency log; entries are permanent\n");
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> log = take_log();
  // One public-key run and one sign-blob run for each of the three trust manifests.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], R"(["public-key", "--key", "key.pem"])");
  // The backreference \1 requires the bundle, the signing configuration and the signed manifest of
  // one sign-blob run to share a single temporary folder. Each line is matched on its own, so each
  // run may use a different folder.
  const std::regex sign_blob(
      R"re(\["sign-blob", "--yes", "--key", "key.pem", "--bundle", "DIR/tmp/(velmora-cosign-[0-9]+-[0-9]+)/trust-manifest.bundle.json", "--signing-config", "DIR/tmp/\1/signing-config.json", "DIR/tmp/\1/trust-manifest.json"\])re");
  for (std::size_t i = 1; i < 4; ++i) EXPECT_TRUE(std::regex_match(log[i], sign_blob)) << log[i];

  // With a signing configuration, a public key file and no trust manifest to sign.
  dir.write("given.pub", "KEY");
  dir.write("config.json", "{}");
  result = run({"oci", "export-layout", "catalog.json", "out2", "--cosign-key", "key.pem", "--cosign-public-key",
                "given.pub", "--signing-config", "config.json"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  log = take_log();
  ASSERT_EQ(log.size(), 3u);
  for (const std::string& line : log) {
    // The given configuration file is passed to cosign as named, in place of the one velmora would
    // write in its temporary folder.
    EXPECT_TRUE(std::regex_search(
        line,
        std::regex(
            R"re("--signing-config", "config.json", "DIR/tmp/velmora-cosign-[0-9]+-[0-9]+/trust-manifest.json"\]$)re")))
        << line;
  }
  // The empty catalog has no trust manifest, so nothing is run, not even public-key, and no
  // "attached" line is printed. The Rekor note still appears because tlog was asked for.
  result =
      run({"oci", "export-layout", "empty.json", "out3", "--cosign-key", "key.pem", "--sigstore-services", "tlog"});
  EXPECT_EQ(result.out, "exported OCI image layout to 'out3' with tag 'latest'\n");
  EXPECT_EQ(result.err,
            "note: each signature is recorded in the public Rekor transparency log; entries are permanent\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/log"));
}

TEST_F(OciProgram, SigningFailuresEndTheCommand) {
  struct Case {
    std::string behaviour;
    std::vector<std::pair<std::string, std::string>> env;
    std::string err;
  };
  const std::string prefix = "failed to attach Cosign verification artifacts: ";
  // Each behaviour is keyed by cosign subcommand. "call": 2 applies the kill to the second
  // sign-blob run; the expected 137 is 128 plus signal 9.
  for (const Case& c : std::vector<Case>{
           {R"({"sign-blob": {"exit": 1}})", {}, prefix + "cosign sign-blob failed: exited with status exit code: 1\n"},
           {R"({"sign-blob": {"kill": 9, "call": 2}})",
            {},
            prefix + "cosign sign-blob failed: exited with status exit code: 137\n"},
           {R"({"public-key": {"exit": 2, "stderr": "no key"}})", {}, prefix + "cosign public-key failed: no key\n"},
           {R"({"sign-blob": {"bundle": "{\"messageSignature\": null}"}})",
            {},
            prefix + "invalid type: null, expected struct CosignMessageSignature at line 1 column 25\n"},
           {"", {{"VELMORA_COSIGN_BIN", "/nonexistent/cosign"}}, prefix + "No such file or directory\n"},
           {"", {{"VELMORA_COSIGN_BIN", ""}}, prefix + "No such file or directory\n"},
       }) {
    ProgramResult result =
        run({"oci", "export-layout", "catalog.json", "out", "--cosign-key", "key.pem"}, c.behaviour, c.env);
    EXPECT_EQ(result.out, "") << c.behaviour;
    EXPECT_EQ(result.err, c.err) << c.behaviour;
    EXPECT_EQ(result.status, 1);
    // Any signing failure must stop the export before the output folder is made.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out"));
    // The log is removed by hand because these cases do not read it through take_log.
    std::filesystem::remove(dir.path() + "/log");
  }
}

// A public key of nothing but white space, printed by cosign or read from
// the given file, ends the command before anything is signed or exported.
TEST_F(OciProgram, AnEmptyPublicKeyIsRefused) {
  dir.write("empty.pub", "");
  dir.write("blank.pub", " \n\t\n");
  const std::string prefix = "failed to attach Cosign verification artifacts: ";
  struct Case {
    std::string name;
    std::string behaviour;
    std::vector<std::string> key_file;
    std::string err;
    std::vector<std::string> log;
  };
  // When cosign gives no usable key, its public-key run is the only one logged, so nothing was
  // signed.
  const std::vector<std::string> public_key_run{R"(["public-key", "--key", "key.pem"])"};
  for (const Case& c : std::vector<Case>{
           {"cosign prints nothing",
            R"({"public-key": {"stdout": ""}})",
            {},
            prefix + "cosign public-key printed no public key\n",
            public_key_run},
           {"cosign prints a line feed",
            R"({"public-key": {"stdout": "\n"}})",
            {},
            prefix + "cosign public-key printed no public key\n",
            public_key_run},
           {"cosign prints only to standard error",
            R"({"public-key": {"stderr": "warning: key printed elsewhere\n"}})",
            {},
            prefix + "cosign public-key printed no public key\n",
            public_key_run},
           {"empty key file",
            "",
            {"--cosign-public-key", "empty.pub"},
            prefix + "public key file 'empty.pub' is empty\n",
            {}},
           {"key file of white space",
            "",
            {"--cosign-public-key", "blank.pub"},
            prefix + "public key file 'blank.pub' is empty\n",
            {}},
       }) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"oci", "export-layout", "catalog.json", "out", "--cosign-key", "key.pem"};
    // The key-file cases add --cosign-public-key, which skips cosign public-key altogether.
    args.insert(args.end(), c.key_file.begin(), c.key_file.end());
    ProgramResult result = run(args, c.behaviour);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out"));
    // With a key file, cosign never runs and the log may not exist, so it is read only if present.
    EXPECT_EQ(std::filesystem::exists(dir.path() + "/log") ? take_log() : std::vector<std::string>{}, c.log)
        << "nothing is signed";
    std::filesystem::remove_all(dir.path() + "/out");
  }
}

// A parent that ignores SIGCHLD leaves it ignored in the program. The
// program still waits for its children and reads their status, and they
// start with SIGCHLD at its default.
TEST_F(OciProgram, ChildrenAreWaitedForWhenSigchldWasIgnored) {
  // Prints the name of the SIGCHLD disposition it inherited. Used as the oras program, each of the
  // three pushes prints SIG_DFL.
  dir.write("show-sigchld", "#!/usr/bin/env python3\nimport signal\nprint(signal.getsignal(signal.SIGCHLD).name)\n");
  // owner_all includes execute, so the script can be started as a program through its shebang
  // line.
  std::filesystem::permissions(dir.path() + "/show-sigchld", std::filesystem::perms::owner_all);
  const std::string copied = R"({"cp": {"stdout": "copied"}})";
  const std::vector<ProgramCase> cases{
      {"push", standin_run({"oci", "push", "catalog.json", "registry.example/catalog"}, copied),
       "copied\ncopied\ncopied\n"},
      {"export-layout signed", standin_run({"oci", "export-layout", "catalog.json", "out", "--cosign-key", "key.pem"}),
       "attached Cosign verification artifacts for 3 trust manifest(s)\n"
       "exported OCI image layout to 'out' with tag 'latest'\n"},
      {"the children's SIGCHLD",
       standin_run({"oci", "push", "catalog.json", "registry.example/catalog"}, "",
                   {{"VELMORA_ORAS_BIN", dir.path() + "/show-sigchld"}}),
       "SIG_DFL\nSIG_DFL\nSIG_DFL\n"},
  };
  // Taken by value so ignored_signals can be set on the copy, leaving the shared cases untouched.
  for (ProgramCase c : cases) {
    SCOPED_TRACE(c.name);
    c.run.ignored_signals = {"CHLD"};
    ProgramResult result = run(c.run);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, c.status);
  }
  // The signed export from the second case wrote "out". Unpacking it shows that the layout written
  // under an ignored SIGCHLD is whole.
  ProgramResult unpacked = run({"oci", "unpack-layout", "out"});
  EXPECT_EQ(unpacked.out, formatted(std::string(kSignedCatalog))) << "the signed layout is whole";
  EXPECT_EQ(unpacked.err, "");
  EXPECT_EQ(unpacked.status, 0);
}

TEST_F(OciProgram, PushRunsOrasForTheCatalogThenEachSubject) {
  const std::vector<std::string> subjects = subjects_of(kSignedCatalog);
  ASSERT_EQ(subjects.size(), 2u);
  const std::string ok = R"({"cp": {"stdout": "copied"}})";
  // The catalog is copied from the layout's tag t to the full reference. Each subject is copied by
  // digest to the repository with the tag dropped, as the log below shows.
  ProgramResult result = run({"oci", "push", "catalog.json", "registry.example/team/catalog:v1", "--tag", "t"}, ok);
  EXPECT_EQ(result.out, "copied\ncopied\ncopied\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(
      take_log(),
      (std::vector<std::string>{
          R"(["cp", "-r", "--from-oci-layout", "LAYOUT:t", "registry.example/team/catalog:v1"])",
          R"(["cp", "-r", "--from-oci-layout", "LAYOUT@)" + subjects[0] + R"(", "registry.example/team/catalog"])",
          R"(["cp", "-r", "--from-oci-layout", "LAYOUT@)" + subjects[1] + R"(", "registry.example/team/catalog"])",
      }));

  // The destination folder reaches oras as /proc/self/fd/N, a descriptor it inherits, and the
  // flags appear in a fixed order. The empty catalog has no subjects, so there is one run.
  result = run({"oci", "push", "empty.json", "localhost:5000/catalog", "--insecure", "--plain-http",
                "--to-oci-layout-path", "dest dir"},
               ok);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(
      take_log(),
      (std::vector<std::string>{
          R"(["cp", "-r", "--from-oci-layout", "--to-oci-layout-path", "/proc/self/fd/N", "--to-plain-http", "--to-insecure", "LAYOUT:latest", "localhost:5000/catalog"])",
      }));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/dest dir")) << "the layout folder is made for oras";

  // Only the last run is checked: the subject goes to the reference with the part from "@"
  // removed.
  result = run({"oci", "push", "catalog.json", "r.example/c:v1@sha256:abc", "--plain-http"}, ok);
  EXPECT_EQ(result.status, 0);
  std::vector<std::string> log = take_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2], R"(["cp", "-r", "--from-oci-layout", "--to-plain-http", "LAYOUT@)" + subjects[1] +
                        R"(", "r.example/c:v1"])");
}

TEST_F(OciProgram, PushForwardsOrasOutputAndStatus) {
  const std::vector<ProgramCase> cases{
      {"silent failure", {{}, R"({"cp": {"exit": 3}})"}, "", "oras exited with status exit code: 3\n", 3},
      {"failure with text", {{}, R"({"cp": {"exit": 3, "stderr": "Error: denied"}})"}, "", "Error: denied\n", 3},
      {"failure with both",
       {{}, R"({"cp": {"exit": 2, "stdout": "partial\n", "stderr": "Error: x\n"}})"},
       "partial\n",
       "Error: x\n",
       2},
      {"killed", {{}, R"({"cp": {"kill": 9}})"}, "", "oras exited with status exit code: 137\n", 137},
      {"second run fails",
       {{}, R"({"cp": [{"stdout": "Copied"}, {"exit": 4}]})"},
       "Copied\n",
       "oras exited with status exit code: 4\n",
       4},
      {"output without final line feed",
       {{}, R"({"cp": {"stdout": "a", "stderr": "b"}})"},
       "a\na\na\n",
       "b\nb\nb\n",
       0},
  };
  for (const ProgramCase& c : cases) {
    ProgramResult result = run({"oci", "push", "catalog.json", "registry.example/catalog"}, c.run.input);
    EXPECT_EQ(result.out, c.out) << c.name;
    // A failing oras run stops the push, so only one run is logged. A failure on the second run
    // leaves two, and a full success leaves one for the catalog plus one for each of the two
    // subjects.
    EXPECT_EQ(take_log().size(), c.name == "second run fails" ? 2u : c.status == 0 ? 3u : 1u) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
  }
  // A missing or empty oras path ends the push with status 1 and no output.
  for (std::string program : {"/nonexistent/oras", ""}) {
    ProgramResult result =
        run({"oci", "push", "catalog.json", "registry.example/catalog"}, "", {{"VELMORA_ORAS_BIN", program}});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "failed to invoke oras: No such file or directory\n");
    EXPECT_EQ(result.status, 1);
  }
  // A TMPDIR that does not exist makes the temporary layout impossible to write, so oras is never
  // reached.
  ProgramResult no_tmp =
      run({"oci", "push", "catalog.json", "registry.example/catalog"}, "", {{"TMPDIR", dir.path() + "/none"}});
  EXPECT_EQ(
      no_tmp.err,
      "failed to export temporary OCI layout for 'registry.example/catalog': I/O error: No such file or directory\n");
  EXPECT_EQ(no_tmp.status, 1);
  ProgramResult no_folder =
      run({"oci", "push", "catalog.json", "registry.example/catalog", "--to-oci-layout-path", "catalog.json/lay"});
  EXPECT_EQ(no_folder.out, "");
  EXPECT_EQ(no_folder.err,
            "failed to make OCI layout folder 'catalog.json/lay': I/O error: 'catalog.json' is not a folder\n");
  EXPECT_EQ(no_folder.status, 1);
  // Neither the missing-TMPDIR push nor the unusable layout path ran oras.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/log")) << "oras ran";
  ProgramResult bad_tag = run({"oci", "push", "catalog.json", "registry.example/catalog", "--tag", ""});
  EXPECT_EQ(bad_tag.err,
            "failed to export temporary OCI layout for 'registry.example/catalog': OCI layout tag must not be empty\n");
  EXPECT_EQ(bad_tag.status, 1);
}

TEST_F(OciProgram, FailedWritesEndTheCommandAndLeaveNothingBehind) {
  // On the full device the first "copied" cannot be written, which ends the push with status 1.
  ProgramResult pushed = run({"oci", "push", "catalog.json", "registry.example/catalog"},
                             R"({"cp": {"stdout": "copied"}})", {}, StdoutTo::full_device);
  EXPECT_EQ(pushed.err, "failed to write CLI output: No space left on device\n");
  EXPECT_EQ(pushed.status, 1);
  // Only the first oras run took place; nothing runs after the failed write.
  EXPECT_EQ(take_log().size(), 1u) << "no run after a failed write";
  ProgramResult exported =
      run({"oci", "export-layout", "catalog.json", "out", "--cosign-key", "key.pem"}, "", {}, StdoutTo::full_device);
  EXPECT_EQ(exported.err, "failed to write CLI output: No space left on device\n");
  EXPECT_EQ(exported.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out"));
  // Signing (one public-key and three sign-blob runs) finishes before the first line is written.
  // The failed write still leaves no "out" folder.
  EXPECT_EQ(take_log().size(), 4u);
  ProgramResult not_packed = run({"oci", "push", "both.json", "registry.example/catalog"});
  EXPECT_EQ(not_packed.err,
            "failed to pack 'both.json' as OCI artifacts: catalog entry 'x' must contain exactly one of url or data "
            "before packing to OCI\n");
  EXPECT_EQ(not_packed.status, 1);
  // Packing fails before any layout or oras run.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/log"));
}

// A deep layout path is made under a low limit of open descriptors, as
// mkdir -p makes it: only the folder reached, and those that a later ".."
// goes back to, stay open while the folders are made.
TEST_F(OciProgram, ADeepLayoutPathIsMadeUnderALowLimitOfOpenDescriptors) {
  const auto repeated = [](const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
  };
  // 200 nested folders, far more than the limit of 32 open descriptors set below. Holding one
  // descriptor per level would run out.
  const std::string deep = "deep" + repeated("/a", 200) + "/e";
  ProgramRun exported = standin_run({"oci", "export-layout", "empty.json", deep});
  exported.launcher = {"/usr/bin/prlimit", "--nofile=32", "--"};
  ProgramResult result = run(exported);
  EXPECT_EQ(result.out, "exported OCI image layout to '" + deep + "' with tag 'latest'\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() + "/" + deep + "/index.json"));

  // Each folder "a" is gone back to once, then left for good.
  const std::string back = "back" + repeated("/a/b/..", 100) + "/e";
  ProgramRun pushed = standin_run(
      {"oci", "push", "empty.json", "registry.example/catalog", "--to-oci-layout-path", back},
      R"({"cp": {"stdout": "copied"}})");
  pushed.launcher = exported.launcher;
  result = run(pushed);
  EXPECT_EQ(result.out, "copied\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/back" + repeated("/a", 100) + "/e"));
  // The empty catalog has no subjects, so oras runs once.
  EXPECT_EQ(take_log().size(), 1u);
}

// Where /proc is not the process file system (a tmpfs mounted over it, or
// nothing mounted there, in a mount namespace of the test's own), the path
// /proc/self/fd/N would not lead oras to the layout folder: push refuses
// before anything runs or is made, and nothing is written under /proc.
TEST_F(OciProgram, PushRefusesWhereProcWouldNotLeadOrasToTheLayoutFolder) {
  // The push also asks for signing, yet no program may run, so the refusal must come before cosign
  // as well as before oras.
  ProgramRun r = standin_run({"oci", "push", "catalog.json", "127.0.0.1:9/x/y:v1", "--to-oci-layout-path", "out/lay",
                              "--cosign-key", "key.pem"});
  for (const std::string replace_proc : {"mount -t tmpfs tmpfs /proc", "umount -l /proc"}) {
    SCOPED_TRACE(replace_proc);
    // Gives a launcher that takes /proc away in the way named, or nothing where that cannot be
    // done, in which case the test is skipped.
    auto launcher = launcher_without_process_files(replace_proc);
    if (!launcher) GTEST_SKIP() << "/proc cannot be taken from the program here";
    ProgramRun without = r;
    without.launcher = std::move(*launcher);
    const ProgramResult result = run(without);
    EXPECT_EQ(result.out, "");
    // Nothing follows the message: /proc holds nothing afterwards.
    EXPECT_EQ(std::regex_replace(result.err, std::regex("[0-9]+"), "N"),
              "failed to hand OCI layout folder 'out/lay' to oras: I/O error: '/proc/self/fd/N' does not lead to "
              "descriptor N: /proc is not the process file system\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/log")) << "a stand-in ran";
  }
  // With /proc, the same push writes its layout.
  EXPECT_EQ(run(r).status, 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() + "/out/lay/index.json"));
}

TEST_F(OciProgram, PushedCatalogReadsBackFromARealRegistry) {
  auto& registry = velmora::testing::RegistryServer::shared();
  // A port of 0 means the shared server did not start; start_error() says why.
  ASSERT_NE(registry.port(), 0) << registry.start_error();
  // The stand-in keeps a copy of the layout it pushed from.
  ProgramResult pushed = run({"oci", "push", "catalog.json", registry.host() + "/team/catalog:v1", "--cosign-key",
                              "key.pem", "--plain-http", "--tag", "v1"},
                             "", {{"STANDIN_KEEP", dir.path() + "/layout"}});
  EXPECT_EQ(pushed.err, "");
  ASSERT_EQ(pushed.status, 0) << pushed.out;
  // skopeo fetches the raw manifest bytes for tag v1. TLS verification is off because the push
  // used plain HTTP.
  std::vector<std::string> args{"inspect", "--raw", "--tls-verify=false",
                                "docker://" + registry.host() + "/team/catalog:v1"};
  auto inspected = platform::run_process("skopeo", args);
  ASSERT_TRUE(inspected);
  // The fetched bytes must equal the kept layout's blob named by their own digest, so the registry
  // holds a byte-identical manifest. substr(7) strips the "sha256:" prefix.
  EXPECT_EQ(inspected->standard_output,
            read_file(dir.path() + "/layout/blobs/sha256/" +
                      velmora::oci::sha256_digest(inspected->standard_output).value().substr(7)));
  // The script compares what the registry serves for the repository and tag against the kept
  // layout and prints one line per check.
  std::vector<std::string> check{standin_folder() + "/check_pushed.py", registry.host(), "team/catalog", "v1",
                                 dir.path() + "/layout"};
  auto checked = platform::run_process("python3", check);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->standard_error, "");
  const std::string& out = checked->standard_output;
  EXPECT_TRUE(out.starts_with("root same\napplication/json same\ntext/csv same\ntext/plain same\n")) << out;
  EXPECT_EQ(out.find("DIFFERENT"), std::string::npos) << out;
  EXPECT_EQ(out.find("REFUSED"), std::string::npos) << out;
  // The lines must add up to 16, the first four being the root and the three media types checked
  // above.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1 + 3 + 3 + 6 + 3) << out;
  std::size_t verified = 0;
  // Each line containing "verified sha256:" counts once; three are expected.
  for (std::size_t at = out.find("verified sha256:"); at != std::string::npos;
       at = out.find("verified sha256:", at + 1)) {
    ++verified;
  }
  EXPECT_EQ(verified, 3u);
}

}  // namespace
}  // namespace velmora::cli::testing
