// The signed example in examples/signed: it verifies with the DID document
// beside it, and its re-sign script makes a catalog that verifies again.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "program_runner.hpp"

namespace velmora::cli::testing {
namespace {

const std::string kExample = std::string(VELMORA_SOURCE_DIR) + "/examples/signed/";
const std::string kDid = "did:web:data.example.org";

const char* const kVerified =
    "conformance: trusted\n"
    "[ok] catalog signature (operator not authorized)\n"
    "urn:qor:data.example.org:config:station-thresholds (catalog.entries[0]), publisher-endorsed\n"
    "  [ok] artifact digest\n"
    "  did:web:data.example.org, publisher\n"
    "    [ok] signature\n"
    "    [ok] release binding\n"
    "urn:qor:data.example.org:reference:stations (catalog.entries[1]), publisher-endorsed\n"
    "  [ok] artifact digest\n"
    "  did:web:data.example.org, publisher\n"
    "    [ok] signature\n"
    "    [ok] release binding\n";

// The run of the README, kept offline and strict: nothing may need the network.
ProgramRun verify_in(const std::string& folder) {
  return ProgramRun{
      {"verify", "--offline", "--strict", "--did-document", kDid + "=" + folder + "did.json", folder + "catalog.json"}};
}

TEST(SignedExample, VerifiesWithItsDidDocument) { expect_case({"the example", verify_in(kExample), kVerified, "", 0}); }

TEST(SignedExample, TheResignScriptMakesACatalogThatVerifies) {
  const ScratchDir copy;
  for (const char* name : {"catalog.json", "example-key.pem"}) copy.write(name, read_file(kExample + name));
  const std::string command = "'" + kExample + "resign' '" + copy.path() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string resigned = read_file(copy.path() + "/catalog.json");
  EXPECT_NE(resigned, read_file(kExample + "catalog.json"));  // ES256 signatures differ every time
  EXPECT_EQ(read_file(copy.path() + "/did.json"), read_file(kExample + "did.json"));
  expect_case({"re-signed", verify_in(copy.path() + "/"), kVerified, "", 0});
}

}  // namespace
}  // namespace velmora::cli::testing
