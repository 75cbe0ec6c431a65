// Commands that run out of memory: an endless input (/dev/zero) or a large
// document read under a lowered address-space limit ends with an error line
// and status 1, never with an exception that reaches the runtime. A layout
// blob far larger than its descriptor says is refused before it is read.
//
// AddressSanitizer reserves more address space than any such limit allows,
// so these tests are left out of the sanitizer build.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "program_runner.hpp"
#include "velmora/oci/image_layout.hpp"
#include "velmora/oci/record_json.hpp"

namespace velmora::cli::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// Enough for the program to start and run its threads, far too little for
// what the inputs below need.
constexpr rlim_t kAddressSpace = rlim_t{192} << 20;

// Runs the program in `dir` with its address space limited to `limit`
// bytes, standard input and output on /dev/null; returns its standard error
// and exit status (128 + the signal for a killed program).
std::pair<std::string, int> run_limited(const std::vector<std::string>& args, const std::string& dir, rlim_t limit) {
  int err[2];
  if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  const ExecVectors exec(program_args(args), dir);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    const rlimit bounded{limit, limit};
    const int null = ::open("/dev/null", O_RDWR);
    if (::setrlimit(RLIMIT_AS, &bounded) != 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 ||
        ::dup2(err[1], 2) < 0 || ::chdir(dir.c_str()) != 0) {
      ::_exit(127);
    }
    ::execve(exec.argv()[0], exec.argv(), exec.envp());
    ::_exit(127);
  }
  ::close(err[1]);
  if (pid < 0) {
    ::close(err[0]);
    throw std::runtime_error("fork");
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(err[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(err[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

// A catalog of `entries` entries with inline data, some 20 MB for 50000:
// read in runs on helper threads, and far larger in memory than on disk.
std::string large_catalog(std::size_t entries) {
  std::string text = R"({"specVersion": "1.0", "entries": [)";
  for (std::size_t i = 0; i < entries; ++i) {
    if (i > 0) text += ",\n";
    text += fmt::format(R"({{"identifier": "urn:x:entry:{0}", "displayName": "Entry {0}", "type": "application/json", )"
                        R"("tags": ["a", "b", "c"], "data": {{"n": {0}, "list": [1, 2.5, "three", null, true], )"
                        R"("text": "{1}"}}}})",
                        i, std::string(200, 'x'));
  }
  return text + "]}";
}

// Runs the five commands that read a whole document under the limit in
// `dir`, on `catalog` (the artifact set `set` for unpack), and expects the
// error line, status 1 and no layout folder from each.
void expect_out_of_memory(const std::string& catalog, const std::string& set, const std::string& dir) {
  const std::vector<std::vector<std::string>> runs = {{"validate", catalog},
                                                      {"format", catalog},
                                                      {"oci", "pack", catalog},
                                                      {"oci", "unpack", set},
                                                      {"oci", "export-layout", catalog, "layout"}};
  for (const std::vector<std::string>& args : runs) {
    const std::string shown = fmt::format("{}", fmt::join(args, " "));
    const auto [err, status] = run_limited(args, dir, kAddressSpace);
    EXPECT_EQ(err, "error: out of memory\n") << shown;
    EXPECT_EQ(status, 1) << shown;
    EXPECT_FALSE(std::filesystem::exists(dir + "/layout")) << shown;
  }
}

TEST(ProgramMemory, AnEndlessInputEndsWithAnErrorLine) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  const ScratchDir dir;
  expect_out_of_memory("/dev/zero", "/dev/zero", dir.path());
}

TEST(ProgramMemory, ALargeDocumentBeyondTheLimitEndsWithAnErrorLine) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  const ScratchDir dir;
  dir.write("large.json", large_catalog(50000));
  // The artifact set of a smaller catalog, as oci pack writes it.
  dir.write("small.json", large_catalog(5000));
  const ProgramResult packed = run_program_in(ProgramRun{{"oci", "pack", "small.json"}}, dir.path());
  ASSERT_EQ(packed.status, 0) << packed.err;
  dir.write("set.json", packed.out);
  expect_out_of_memory("large.json", "set.json", dir.path());
}

TEST(ProgramMemory, ALayoutBlobOfGigabytesIsRefusedUnread) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  const ScratchDir dir;
  dir.write("catalog.json",
            R"({"specVersion": "1.0", "entries": [{"identifier": "urn:x:a", "type": "application/json", "data": 1}]})");
  const ProgramResult exported =
      run_program_in(ProgramRun{{"oci", "export-layout", "catalog.json", "layout"}}, dir.path());
  ASSERT_EQ(exported.status, 0) << exported.err;
  // The untouched layout unpacks under the limit.
  EXPECT_EQ(run_limited({"oci", "unpack-layout", "layout"}, dir.path(), kAddressSpace),
            (std::pair<std::string, int>{"", 0}));

  // The entry's data layer becomes a sparse file of 3 GiB (a few KB on
  // disk), far beyond both its descriptor and the limit.
  const std::filesystem::path layout = dir.path() + "/layout";
  const oci::OciDescriptor root =
      oci::load_image_index_from_slice(read_file(layout / "index.json")).value().manifests.at(0);
  const oci::OciDescriptor entry = oci::read_layout_index_blob(layout, root).value().manifests.at(0);
  const oci::OciDescriptor data = oci::read_layout_manifest(layout, entry).value().layers.at(0);
  constexpr std::uint64_t kBlob = std::uint64_t{3} << 30;
  ASSERT_EQ(::truncate((layout / oci::layout_blob_path(data.digest).value()).c_str(), static_cast<off_t>(kBlob)), 0);
  const std::string refusal = fmt::format(
      "failed to import OCI layout from 'layout': blob '{}' is {} bytes long, but its descriptor gives {}\n",
      data.digest, kBlob, data.size);
  EXPECT_EQ(run_limited({"oci", "unpack-layout", "layout"}, dir.path(), kAddressSpace),
            (std::pair<std::string, int>{refusal, 1}));
  EXPECT_EQ(run_limited({"oci", "add", "big", "layout"}, dir.path(), kAddressSpace),
            (std::pair<std::string, int>{"error: " + refusal, 1}));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/.velmora")) << "oci add wrote a registry";
}

}  // namespace
}  // namespace velmora::cli::testing
