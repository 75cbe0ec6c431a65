// A crypto library that cannot provide SHA-256 or P-256 keys: each command
// that needs one ends with one error line that says so, with the library's
// reason, and status 1. It does not abort, does not blame the document and
// leaves nothing behind. Two such libraries: the real one configured with
// its base provider alone, and one whose every function fails, found first
// on the loader's path.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "program_runner.hpp"
#include "stored_registry.hpp"

namespace velmora::cli::testing {
namespace {

namespace fs = std::filesystem;

const std::string kModel = "model bytes\n";
const std::string kData = R"({"a":1})";

std::string catalog() {
  return fmt::format(R"({{
  "specVersion": "1.0",
  "entries": [
    {{"identifier": "urn:x:file", "type": "application/octet-stream", "url": "model.bin", "digest": "sha256:{}"}},
    {{"identifier": "urn:x:data", "type": "application/json", "data": {}, "digest": "sha256:{}"}}
  ]
}})",
                     sha256_hex(kModel), kData, sha256_hex(kData));
}

struct Library {
  std::string name;
  std::pair<std::string, std::string> env;
  // The reason it gives; any one-line reason when absent.
  std::optional<std::string> reason;
};

const std::vector<Library> kLibraries = {
    {"base provider alone", {"OPENSSL_CONF", VELMORA_SOURCE_DIR "/signing/tests/base_provider_only.cnf"}, std::nullopt},
    {"every function fails", {"LD_LIBRARY_PATH", VELMORA_FAILING_CRYPTO_DIR}, "every call fails"},
};

// Whether `err` is the one line "error: the crypto library cannot provide
// WHAT: REASON", with `reason` as REASON when given.
bool is_library_failure(const std::string& err, std::string_view what, const std::optional<std::string>& reason) {
  const std::string fixed = fmt::format("error: the crypto library cannot provide {}: ", what);
  if (reason) return err == fixed + *reason + "\n";
  return err.starts_with(fixed) && err.size() > fixed.size() + 1 && err.ends_with("\n") &&
         std::ranges::count(err, '\n') == 1;
}

class ProgramCryptoLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.put("catalog.json", catalog());
    dir.put("model.bin", kModel);
    dir.put("signed.json", read_file(VELMORA_SOURCE_DIR "/examples/signed/catalog.json"));
    dir.put("did.json", read_file(VELMORA_SOURCE_DIR "/examples/signed/did.json"));
    fs::create_directory(dir.work() + "/out");
    StoredRegistry(dir.registry()).add("local", dir.file_url("catalog.json"), catalog()).write();
    ASSERT_EQ(dir.run({"oci", "export-layout", "catalog.json", "layout"}).status, 0);
  }

  // Every file below the working folder, with its bytes.
  std::vector<std::pair<std::string, std::string>> files() const {
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& e : fs::recursive_directory_iterator(dir.work())) {
      all.emplace_back(fs::relative(e.path(), dir.work()).string(), e.is_regular_file() ? read_file(e.path()) : "");
    }
    std::ranges::sort(all);
    return all;
  }

  RegistryFolder dir;
};

TEST_F(ProgramCryptoLibrary, EachCommandThatNeedsItEndsWithOneErrorLine) {
  struct Case {
    std::vector<std::string> args;
    std::string_view what;
    std::string out;
  };
  const Case cases[] = {
      {{"catalog", "add", "x", "signed.json"}, "SHA-256", "Fetching catalog from signed.json...\n"},
      {{"catalog", "update", "local"}, "SHA-256", "Updating \"local\"... "},
      {{"oci", "pack", "catalog.json"}, "SHA-256", ""},
      {{"oci", "export-layout", "catalog.json", "exported"}, "SHA-256", ""},
      {{"oci", "unpack-layout", "layout"}, "SHA-256", ""},
      {{"oci", "add", "y", "layout"}, "SHA-256", ""},
      {{"oci", "push", "catalog.json", "127.0.0.1:9/x:1"}, "SHA-256", ""},
      {{"verify", "--offline", "--did-document", "did:web:data.example.org=did.json", "signed.json"}, "P-256 keys", ""},
      {{"pull", "urn:x:data", "-o", "out"}, "SHA-256", ""},
      {{"pull", "urn:x:file", "-o", "out"}, "SHA-256", ""},
  };
  const auto before = files();
  for (const Library& library : kLibraries) {
    for (const Case& c : cases) {
      const std::string shown = fmt::format("{}: {}", library.name, fmt::join(c.args, " "));
      const ProgramResult result = dir.run(c.args, {library.env});
      EXPECT_EQ(result.out, c.out) << shown;
      EXPECT_TRUE(is_library_failure(result.err, c.what, library.reason)) << shown << "\n" << result.err;
      EXPECT_EQ(result.status, 1) << shown;
      // Nothing written, registered or left half-written.
      EXPECT_EQ(files(), before) << shown;
    }
  }
}

TEST_F(ProgramCryptoLibrary, CommandsThatHashNothingRunAsEver) {
  for (const Library& library : kLibraries) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"validate", "catalog.json"}, {"validate", "signed.json"}, {"format", "catalog.json"}}) {
      const std::string shown = fmt::format("{}: {}", library.name, fmt::join(args, " "));
      const ProgramResult usual = dir.run(args);
      const ProgramResult result = dir.run(args, {library.env});
      EXPECT_EQ(result.out, usual.out) << shown;
      EXPECT_EQ(result.err, usual.err) << shown;
      EXPECT_EQ(result.status, usual.status) << shown;
      EXPECT_EQ(result.status, 0) << shown;
    }
  }
}

}  // namespace
}  // namespace velmora::cli::testing
