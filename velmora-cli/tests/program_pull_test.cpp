// velmora pull: an entry's content from inline data, a file next to its
// catalog or a stored catalog, checked against its digest before anything is
// written, to a named file or standard output; over a registry folder written
// in its on-disk form and files of the scratch folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "program_runner.hpp"
#include "stored_registry.hpp"

namespace velmora::cli::testing {
namespace {

namespace fs = std::filesystem;

const std::string kModel = "model bytes\n";
// The canonical form of the inline data below, and its indented form as pulled.
const std::string kCanonical = R"({"a":[1,2],"b":1})";
const std::string kIndented = "{\n  \"a\": [\n    1.0,\n    2\n  ],\n  \"b\": 1\n}";

std::string catalog() {
  return fmt::format(R"({{
  "specVersion": "1.0",
  "entries": [
    {{"identifier": "urn:x:models:llama-3.1", "type": "application/octet-stream", "url": "model.bin",
      "digest": "sha256:{0}"}},
    {{"identifier": "urn:x:nodigest", "type": "text/plain", "url": "model.bin"}},
    {{"identifier": "urn:x:bad", "type": "text/plain", "url": "model.bin", "digest": "sha256:{1}"}},
    {{"identifier": "urn:x:weak", "type": "text/plain", "url": "model.bin", "digest": "md5:900150983cd24fb0d6963f7d28e17f72"}},
    {{"identifier": "urn:x:malformed", "type": "text/plain", "url": "model.bin", "digest": "sha256"}},
    {{"identifier": "urn:x:badhex", "type": "text/plain", "url": "model.bin", "digest": "sha256:zz"}},
    {{"identifier": "urn:x:data", "type": "application/json", "data": {{"b": 1, "a": [1.0, 2]}},
      "digest": "sha256:{2}"}},
    {{"identifier": "urn:x:data-indented-digest", "type": "application/json", "data": {{"b": 1, "a": [1.0, 2]}},
      "digest": "sha256:{3}"}},
    {{"identifier": "urn:x:nothing", "type": "text/plain"}},
    {{"identifier": "models/tools/summarizer", "type": "text/yaml", "data": "a: 1"}},
    {{"identifier": "urn:x:ends:", "type": "text/plain", "data": "x"}},
    {{"identifier": "urn:x:café model.v2", "type": "text/plain", "data": "x"}},
    {{"identifier": "urn:x:missing", "type": "text/plain", "url": "absent.bin"}},
    {{"identifier": "urn:x:web", "type": "text/plain", "url": "http://127.0.0.1:9/x"}},
    {{"identifier": "urn:x:unsupported", "type": "text/plain", "url": "model.bin", "digest": "sha3:00"}},
    {{"identifier": "urn:x:nourl", "type": "application/velmora+json"}},
    {{"identifier": "urn:x:inner", "type": "application/velmora+json", "url": "inner.json"}}
  ]
}})",
                     sha256_hex(kModel), sha256_hex("other"), sha256_hex(kCanonical), sha256_hex(kIndented));
}

const std::string kInner =
    R"({"specVersion": "1.0", "entries": [{"identifier": "urn:x:inner:one", "type": "text/plain", "data": "one"}]})";

class ProgramPull : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.put("model.bin", kModel);
    dir.put("catalog.json", catalog());
    dir.put("inner.json", kInner);
    fs::create_directory(dir.work() + "/out");
    StoredRegistry(dir.registry()).add("local", source(), catalog()).store(dir.file_url("inner.json"), kInner).write();
  }
  std::string source() const { return dir.file_url("catalog.json"); }
  void expect(std::vector<std::string> args, const std::string& out, const std::string& err = "",
              int status = 0) const {
    args.insert(args.begin(), "pull");
    expect_run(dir, args, out, err, status);
  }
  std::string file(const std::string& name) const { return read_file(dir.work() + "/" + name); }
  bool exists(const std::string& name) const { return fs::exists(dir.work() + "/" + name); }
  // Nothing but the files of the set-up: no file and no temporary file was left.
  void expect_no_new_files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.work())) names.push_back(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(dir.work() + "/out"))
      names.push_back("out/" + e.path().filename().string());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"catalog.json", "inner.json", "model.bin", "out", "registry"}));
  }

  RegistryFolder dir;
};

TEST_F(ProgramPull, WritesAFileNamedAfterTheIdentifierWithAnExtensionByType) {
  expect({"urn:x:models:llama-3.1"}, "✓ \"urn:x:models:llama-3.1\" written to llama-3_1.bin\n  digest verified\n");
  EXPECT_EQ(file("llama-3_1.bin"), kModel);
  expect({"-o", "out", "urn:x:models:llama-3.1"},
         "✓ \"urn:x:models:llama-3.1\" written to out/llama-3_1.bin\n  digest verified\n");
  EXPECT_EQ(file("out/llama-3_1.bin"), kModel);
  expect({"-o", "out/named.dat", "urn:x:nodigest"}, "✓ \"urn:x:nodigest\" written to out/named.dat\n");
  EXPECT_EQ(file("out/named.dat"), kModel);
  expect({"models/tools/summarizer", "-o", "out"}, "✓ \"models/tools/summarizer\" written to out/summarizer.yaml\n");
  EXPECT_EQ(file("out/summarizer.yaml"), "\"a: 1\"");
  expect({"urn:x:ends:", "-o", "out"}, "✓ \"urn:x:ends:\" written to out/.txt\n");
  expect({"urn:x:café model.v2", "-o", "out"}, "✓ \"urn:x:café model.v2\" written to out/café_model_v2.txt\n");
  EXPECT_EQ(file("out/café_model_v2.txt"), "\"x\"");
}

TEST_F(ProgramPull, InlineDataIsWrittenIndentedAndCheckedInItsCanonicalForm) {
  expect({"urn:x:data", "-o", "-"}, kIndented);
  expect({"urn:x:data", "-o", "out"}, "✓ \"urn:x:data\" written to out/data.json\n  digest verified\n");
  EXPECT_EQ(file("out/data.json"), kIndented);
  expect({"urn:x:data-indented-digest", "-o", "-"}, "",
         fmt::format("error: content of \"urn:x:data-indented-digest\" does not match its digest sha256:{}\n",
                     sha256_hex(kIndented)),
         1);
}

TEST_F(ProgramPull, ContentThatFailsItsDigestLeavesNoFileAndNothingOnStandardOutput) {
  const std::string mismatch =
      fmt::format("error: content of \"urn:x:bad\" does not match its digest sha256:{}\n", sha256_hex("other"));
  expect({"urn:x:bad"}, "", mismatch, 1);
  expect({"urn:x:bad", "-o", "out"}, "", mismatch, 1);
  expect({"urn:x:bad", "-o", "-"}, "", mismatch, 1);
  expect({"urn:x:weak"}, "",
         "error: cannot check digest of \"urn:x:weak\": digest algorithm 'md5' is weaker than SHA-256\n", 1);
  expect({"urn:x:malformed"}, "",
         "error: cannot check digest of \"urn:x:malformed\": digest must use the format 'algorithm:hex-value', "
         "found 'sha256'\n",
         1);
  expect({"urn:x:badhex"}, "",
         "error: cannot check digest of \"urn:x:badhex\": digest hex value contains non-hex characters\n", 1);
  expect({"urn:x:unsupported"}, "",
         "error: cannot check digest of \"urn:x:unsupported\": unsupported digest algorithm 'sha3'\n", 1);
  expect_no_new_files();

  // An existing file is replaced only by verified content.
  dir.put("out/bad.txt", "keep me");
  expect({"urn:x:bad", "-o", "out"}, "", mismatch, 1);
  EXPECT_EQ(file("out/bad.txt"), "keep me");
}

TEST_F(ProgramPull, RefusesWhatItCannotPull) {
  expect({"urn:x:nothing"}, "", "error: entry \"urn:x:nothing\" has neither inline data nor a URL to fetch\n", 1);
  expect({"urn:x:nourl", "-m", "application/velmora+json"}, "", "error: entry \"urn:x:nourl\" has no URL\n", 1);
  expect({"urn:x:missing"}, "", "error: No such file or directory\n", 1);
  expect({"urn:x:web"}, "", fmt::format("error: http://127.0.0.1:9/x may not be loaded from {}\n", source()), 1);
  expect({"urn:x:inner"}, "",
         "error: \"urn:x:inner\" refers to a catalog, not a pullable artifact.\n  Use --media-type "
         "application/velmora+json to fetch the catalog JSON itself, or --media-type <type> to pull the single entry "
         "of that type within it.\n",
         1);
  expect({"urn:x:nope"}, "",
         "error: entry not found: urn:x:nope — run `velmora search urn:x:nope` or `velmora catalog add <name> <url>` "
         "first\n",
         1);
  expect({"-s", "local", "urn:x:nope"}, "", "error: entry not found: urn:x:nope\n", 1);
  expect({"-o", "no/such/folder/x.bin", "urn:x:nodigest"}, "", "error: No such file or directory\n", 1);
  expect_no_new_files();

  ProgramRun full{{"pull", "urn:x:data", "-o", "-"}};
  full.env = {{"VELMORA_CACHE_DIR", dir.registry()}};
  full.stdout_to = StdoutTo::full_device;
  const ProgramResult written = run_program_in(full, dir.work());
  EXPECT_EQ(written.err, "error: No space left on device\n");
  EXPECT_EQ(written.status, 1);
}

TEST_F(ProgramPull, AReplacedFileKeepsItsPermissionBits) {
  // The existing file's mode, and the mode of the file after the pull: the
  // permission bits stay, set-id and sticky bits are not taken over.
  const std::vector<std::pair<unsigned, unsigned>> cases = {
      {0600, 0600}, {0640, 0640}, {0604, 0604}, {0751, 0751}, {04755, 0755}, {03777, 0777},
  };
  const std::string target = dir.work() + "/out/kept.txt";
  const auto mode_of = [](const std::string& path) {
    return static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::mask);
  };
  for (const auto& [before, after] : cases) {
    dir.put("out/kept.txt", "old");
    fs::permissions(target, fs::perms(before), fs::perm_options::replace);
    expect({"-o", "out/kept.txt", "urn:x:nodigest"}, "✓ \"urn:x:nodigest\" written to out/kept.txt\n");
    EXPECT_EQ(file("out/kept.txt"), kModel);
    EXPECT_EQ(mode_of(target), after) << std::oct << "from " << before;
  }
  // Through a symbolic link the mode is the linked file's, not the link's.
  fs::remove(target);
  dir.put("out/linked.txt", "old");
  fs::permissions(dir.work() + "/out/linked.txt", fs::perms(0600), fs::perm_options::replace);
  fs::create_symlink("linked.txt", target);
  expect({"-o", "out/kept.txt", "urn:x:nodigest"}, "✓ \"urn:x:nodigest\" written to out/kept.txt\n");
  EXPECT_EQ(mode_of(target), 0600u);

  // A new file gets the mode that the umask leaves of 0666.
  const mode_t umask_now = ::umask(0);
  ::umask(umask_now);
  expect({"-o", "out/new.txt", "urn:x:nodigest"}, "✓ \"urn:x:nodigest\" written to out/new.txt\n");
  EXPECT_EQ(mode_of(dir.work() + "/out/new.txt"), 0666u & ~umask_now);
}

TEST_F(ProgramPull, ACatalogIsPulledAsItsStoredDocument) {
  const std::string id = local_urn("local");
  expect({"-m", "application/velmora+json", id, "-o", "out"},
         fmt::format("✓ \"{}\" written to out/{}.json\n", id, id.substr(id.rfind(':') + 1)));
  EXPECT_EQ(file("out/" + id.substr(id.rfind(':') + 1) + ".json"), catalog());
  expect({"-m", "application/velmora+json", "urn:x:inner", "-o", "-"}, kInner);
  expect({"-m", "text/plain", "urn:x:inner", "-o", "-"}, "\"one\"");
}

}  // namespace
}  // namespace velmora::cli::testing
