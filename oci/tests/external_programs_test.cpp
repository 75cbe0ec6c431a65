// Starting oras and cosign: which program runs, what it receives, and how
// a failed run reads; the repository of an image reference.

#include "velmora/oci/external_programs.hpp"

#include <gtest/gtest.h>

#include "support/standin_env.hpp"

namespace velmora::oci {
namespace {

using testing::ScopedEnv;

TEST(ExternalPrograms, ProgramComesFromItsVariableOrTheSearchPath) {
  // The arguments hold a space, embedded quotes and an empty string; echo prints them joined by
  // single spaces, so each reached the program as one argument with no shell splitting or quoting,
  // and the empty one shows as the space before the newline.
  std::vector<std::string> args{"two words", "\"quoted\"", ""};
  {
    ScopedEnv oras("VELMORA_ORAS_BIN", "/bin/echo");
    auto run = run_oras(args);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->standard_output, "two words \"quoted\" \n");
  }
  {
    // A bare name with no slash in the variable still runs, found here through the search path.
    ScopedEnv cosign("VELMORA_COSIGN_BIN", "printf");
    std::vector<std::string> format{"[%s]", "a b"};
    auto run = run_cosign(format);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->standard_output, "[a b]");
  }
  {
    // Unset: "oras" and "cosign" by name, here the stand-ins through PATH.
    ScopedEnv oras("VELMORA_ORAS_BIN", std::nullopt);
    ScopedEnv cosign("VELMORA_COSIGN_BIN", std::nullopt);
    ScopedEnv path("PATH", testing::standin_folder() + ":" + std::getenv("PATH"));
    std::vector<std::string> unknown{"unknown"};
    auto oras_run = run_oras(unknown);
    ASSERT_TRUE(oras_run);
    // A nonzero exit status still gives a successful result; the status comes back in status.code
    // for the caller to judge.
    EXPECT_EQ(oras_run->status.code, 64u);
    EXPECT_EQ(oras_run->standard_error, "oras stand-in: unknown command line: [\"unknown\"]\n");
    auto cosign_run = run_cosign(unknown);
    ASSERT_TRUE(cosign_run);
    EXPECT_EQ(cosign_run->standard_error, "cosign stand-in: unknown command line: [\"unknown\"]\n");
  }
  // An empty value and a path to no file both end in an error that carries the system's message.
  for (std::optional<std::string> value :
       {std::optional<std::string>(""), std::optional<std::string>("/no/such/oras")}) {
    ScopedEnv oras("VELMORA_ORAS_BIN", value);
    auto run = run_oras(args);
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error().text, "No such file or directory");
  }
  {
    // A value that is not UTF-8 falls back to the default name.
    ScopedEnv oras("VELMORA_ORAS_BIN", std::string("/bin/echo\xff"));
    // With PATH leading nowhere, the default name cannot be found; the failure shows the bad value
    // was not run.
    ScopedEnv path("PATH", "/nonexistent");
    auto run = run_oras(args);
    ASSERT_FALSE(run);
  }
}

TEST(ExternalPrograms, ImageReferenceRepository) {
  struct Case {
    std::string_view reference, repository;
  };
  // A digest after '@' is cut first and any tag before it kept; otherwise a tag is dropped only
  // after a colon that follows the last slash, so "localhost:5000" keeps its port.
  for (const Case& c : std::vector<Case>{
           {"registry.example/team/catalog:v1", "registry.example/team/catalog"},
           {"registry.example/team/catalog@sha256:abc", "registry.example/team/catalog"},
           {"registry.example/team/catalog:v1@sha256:abc", "registry.example/team/catalog:v1"},
           {"localhost:5000/catalog", "localhost:5000/catalog"},
           {"localhost:5000/catalog:v2", "localhost:5000/catalog"},
           {"catalog", "catalog"},
           {"catalog:v1", "catalog"},
           {"", ""},
       }) {
    EXPECT_EQ(image_reference_repository(c.reference), c.repository) << c.reference;
  }
}

TEST(ExternalPrograms, ErrorOfAFailedRun) {
  struct Case {
    std::uint32_t code;
    std::string out, err, text;
  };
  // The stderr text wins over stdout when it holds more than white space, Unicode spaces included;
  // with neither, the message falls back to the exit status, and bytes that are not UTF-8 become
  // U+FFFD.
  for (const Case& c : std::vector<Case>{
           {1, "", "", "cosign sign-blob failed: exited with status exit code: 1"},
           {0x80000003u, "", "", "cosign sign-blob failed: exited with status exit code: 0x80000003"},
           {2, "out\n", "", "cosign sign-blob failed: out"},
           {2, "much more output", " \u2003err\n\u00a0", "cosign sign-blob failed: err"},
           {2, "", "\n \t\n", "cosign sign-blob failed: exited with status exit code: 2"},
           {2, "", "bad \xff\xfe end", "cosign sign-blob failed: bad \uFFFD\uFFFD end"},
       }) {
    platform::IoError error = external_command_error("cosign sign-blob", ProgramOutput{{c.code}, c.out, c.err});
    EXPECT_EQ(error.text, c.text);
  }
}

}  // namespace
}  // namespace velmora::oci
