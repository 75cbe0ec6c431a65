// velmora oci pack and oci unpack: a catalog to its artifact set and back,
// from a file or standard input, and every way they fail.

#include <gtest/gtest.h>

#include "program_runner.hpp"

namespace velmora::cli::testing {
namespace {

std::string oci_data(const std::string& name) {
  return read_file(std::string(VELMORA_SOURCE_DIR) + "/oci/tests/data/" + name);
}

const std::string kBothUrlAndData = R"({"specVersion":"1","entries":[{"identifier":"urn:both","url":"u","data":1}]})";

TEST(ProgramOciPack, PrintsTheArtifactSet) {
  const std::string catalog = oci_data("small_catalog.json");
  const std::string set = oci_data("small_catalog.artifact-set.json");
  const std::vector<ProgramCase> cases = {
      {"file", {{"oci", "pack", "c.json"}, "", {{"c.json", catalog}}}, set, "", 0},
      {"standard input", {{"oci", "pack", "-"}, catalog}, set, "", 0},
      {"empty catalog",
       {{"oci", "pack", "-"}, "{}"},
       "{\n  \"index\": {\n    \"schemaVersion\": 2,\n    \"mediaType\": \"application/vnd.oci.image.index.v1+json\",\n"
       "    \"artifactType\": \"application/velmora+json\",\n    \"manifests\": [],\n    \"annotations\": {\n"
       "      \"velmora.specVersion\": \"\"\n    }\n  }\n}\n",
       "",
       0},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

TEST(ProgramOciPack, Failures) {
  const std::vector<ProgramCase> cases = {
      {"missing file",
       {{"oci", "pack", "missing.json"}},
       "",
       "failed to parse 'missing.json': I/O error: No such file or directory\n",
       1},
      {"malformed standard input",
       {{"oci", "pack", "-"}, "{\"entries\":[}"},
       "",
       "failed to parse stdin: JSON error: expected value at line 1 column 13\n",
       1},
      {"entry with url and data",
       {{"oci", "pack", "c.json"}, "", {{"c.json", kBothUrlAndData}}},
       "",
       "failed to pack 'c.json' as OCI artifacts: catalog entry 'urn:both' must contain exactly one of url or data "
       "before packing to OCI\n",
       1},
      {"entry with url and data on standard input",
       {{"oci", "pack", "-"}, kBothUrlAndData},
       "",
       "failed to pack '-' as OCI artifacts: catalog entry 'urn:both' must contain exactly one of url or data "
       "before packing to OCI\n",
       1},
  };
  for (const ProgramCase& c : cases) expect_case(c);

  ProgramRun closed{{"oci", "pack", "-"}, oci_data("small_catalog.json")};
  closed.stdout_to = StdoutTo::closed_pipe;
  expect_case({"output closed", closed, "", "failed to write CLI output: Broken pipe\n", 1});
}

TEST(ProgramOciUnpack, PrintsTheCatalog) {
  const std::string set = oci_data("small_catalog.artifact-set.json");
  const ProgramResult formatted = run_program({{"format", "-"}, oci_data("small_catalog.json")});
  ASSERT_EQ(formatted.status, 0);
  const std::vector<ProgramCase> cases = {
      {"file", {{"oci", "unpack", "set.json"}, "", {{"set.json", set}}}, formatted.out, "", 0},
      {"standard input", {{"oci", "unpack", "-"}, set}, formatted.out, "", 0},
      {"array form",
       {{"oci", "unpack", "-"}, R"([[2,"i","application/velmora+json",[],{"velmora.specVersion":"2"}]])"},
       "{\n  \"specVersion\": \"2\",\n  \"entries\": []\n}\n",
       "",
       0},
  };
  for (const ProgramCase& c : cases) expect_case(c);
}

TEST(ProgramOciUnpack, Failures) {
  const std::string wrong_type = R"({"index":{"schemaVersion":2,"mediaType":"i","artifactType":"x","manifests":[]}})";
  const std::vector<ProgramCase> cases = {
      {"missing file",
       {{"oci", "unpack", "missing.json"}},
       "",
       "failed to read 'missing.json': No such file or directory\n",
       1},
      {"folder", {{"oci", "unpack", "."}}, "", "failed to read '.': Is a directory\n", 1},
      {"empty file",
       {{"oci", "unpack", "empty.json"}, "", {{"empty.json", ""}}},
       "",
       "failed to parse OCI artifact set from 'empty.json': EOF while parsing a value at line 1 column 0\n",
       1},
      {"not an artifact set",
       {{"oci", "unpack", "-"}, "{}"},
       "",
       "failed to parse OCI artifact set from stdin: missing field `index` at line 1 column 2\n",
       1},
      {"wrong artifactType",
       {{"oci", "unpack", "set.json"}, "", {{"set.json", wrong_type}}},
       "",
       "failed to unpack OCI artifact set from 'set.json': OCI index artifactType must be "
       "'application/velmora+json'\n",
       1},
      {"wrong artifactType on standard input",
       {{"oci", "unpack", "-"}, wrong_type},
       "",
       "failed to unpack OCI artifact set from stdin: OCI index artifactType must be 'application/velmora+json'\n",
       1},
  };
  for (const ProgramCase& c : cases) expect_case(c);

  ProgramRun closed{{"oci", "unpack", "-"}, oci_data("small_catalog.artifact-set.json")};
  closed.stdout_to = StdoutTo::closed_pipe;
  expect_case({"output closed", closed, "", "failed to write CLI output: JSON error: Broken pipe\n", 1});
}

}  // namespace
}  // namespace velmora::cli::testing
