// velmora pull and show over a loopback https server: downloads streamed to
// a temporary file and kept only when whole and verified, catalogs pulled by
// their address, answers whose framing is invalid, and --scope URLs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "program_runner.hpp"
#include "stored_registry.hpp"
#include "support/folder_tree.hpp"
#include "support/framed_answers.hpp"
#include "support/loopback_server.hpp"

namespace velmora::cli::testing {
namespace {

namespace fs = std::filesystem;
using velmora::testing::LoopbackServer;

const std::string kBig(3 * 1024 * 1024 + 17, 'q');

// One server for this test program, serving a small site.
LoopbackServer& server() {
  static std::unique_ptr<LoopbackServer> started = [] {
    auto s = LoopbackServer::start();
    if (!s) {
      ADD_FAILURE() << s.error();
      std::abort();
    }
    const auto site = (*s)->site_folder();
    std::ofstream(site / "big.bin", std::ios::binary) << kBig;
    std::ofstream(site / "cut-404.bin", std::ios::binary) << "not here";
    std::ofstream(site / "cut-404.bin.http", std::ios::binary)
        << "@status-line HTTP/1.0 404 Not Found\n@unframed cut\n";
    std::ofstream(site / "odd.bin", std::ios::binary) << "odd";
    std::ofstream(site / "odd.bin.http", std::ios::binary) << "@status-line HTTP/1.1 2000 OK\n";
    std::ofstream(site / "hex.bin", std::ios::binary) << "HTTP/1.1 200 OK\r\nContent-Length: 0x7f8\r\n\r\n"
                                                      << std::string(2040, 'h');
    std::ofstream(site / "hex.bin.http", std::ios::binary) << "@raw\n";
    std::ofstream(site / "site-cat.json", std::ios::binary)
        << R"({"specVersion": "1.0", "entries": [{"identifier": "urn:s:one", "type": "text/plain", "data": "1"},)"
           R"( {"identifier": "urn:s:two", "type": "text/plain", "url": "big.bin"}]})";
    return std::move(*s);
  }();
  return *started;
}

class ProgramPullWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string catalog = fmt::format(R"({{"specVersion": "1.0", "entries": [
      {{"identifier": "urn:w:big", "type": "application/octet-stream", "url": "big.bin", "digest": "sha256:{0}"}},
      {{"identifier": "urn:w:bad", "type": "application/octet-stream", "url": "big.bin", "digest": "sha256:{1}"}},
      {{"identifier": "urn:w:broken", "type": "application/octet-stream", "url": "/break/1000000?total=2000000"}},
      {{"identifier": "urn:w:missing", "type": "application/octet-stream", "url": "/status/404"}},
      {{"identifier": "urn:w:cut404", "type": "application/octet-stream", "url": "cut-404.bin"}},
      {{"identifier": "urn:w:odd", "type": "application/octet-stream", "url": "odd.bin"}},
      {{"identifier": "urn:w:hex", "type": "application/octet-stream", "url": "hex.bin"}},
      {{"identifier": "urn:w:s500", "type": "text/plain", "url": "/bytes/28000?status=500"}},
      {{"identifier": "urn:w:s600", "type": "text/plain", "url": "/bytes/28000?status=600"}},
      {{"identifier": "urn:w:s799", "type": "text/plain", "url": "/bytes/28000?status=799&chunked=1"}},
      {{"identifier": "urn:w:s999", "type": "text/plain", "url": "/bytes/28000?status=999"}}]}})",
                                            sha256_hex(kBig), sha256_hex("x"));
    StoredRegistry(dir.registry())
        .add("web", server().https_url("/cat.json"), catalog)
        .add("plain", server().http_url("/cat.json"), R"({"specVersion": "1.0", "entries": [
          {"identifier": "urn:p:rel", "type": "text/plain", "url": "big.bin"}]})")
        .write();
  }
  ProgramResult run(const std::vector<std::string>& args) const {
    return dir.run(args, {{"SSL_CERT_FILE", server().ca_file().string()}});
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.work())) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    return names;
  }

  RegistryFolder dir;
};

TEST_F(ProgramPullWeb, ADownloadIsKeptOnlyWhenWholeAndVerified) {
  const ProgramResult good = run({"pull", "urn:w:big"});
  EXPECT_EQ(good.out, "✓ \"urn:w:big\" written to big.bin\n  digest verified\n");
  EXPECT_EQ(good.err, "");
  EXPECT_EQ(read_file(dir.work() + "/big.bin"), kBig);
  fs::remove(dir.work() + "/big.bin");

  const ProgramResult bad = run({"pull", "urn:w:bad"});
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            fmt::format("error: content of \"urn:w:bad\" does not match its digest sha256:{}\n", sha256_hex("x")));
  EXPECT_EQ(bad.status, 1);

  const ProgramResult broken = run({"pull", "urn:w:broken"});
  EXPECT_EQ(broken.out, "");
  EXPECT_EQ(broken.err, fmt::format("error: request or response body error for url ({})\n",
                                    server().https_url("/break/1000000?total=2000000")));
  EXPECT_EQ(broken.status, 1);

  const ProgramResult broken_stdout = run({"pull", "-o", "-", "urn:w:broken"});
  EXPECT_EQ(broken_stdout.out, "");
  EXPECT_EQ(broken_stdout.status, 1);

  const ProgramResult missing = run({"pull", "urn:w:missing"});
  EXPECT_EQ(missing.err, fmt::format("error: HTTP status client error (404 Not Found) for url ({})\n",
                                     server().https_url("/status/404")));

  // An answer whose status line cannot be read fails the exchange.
  const ProgramResult odd = run({"pull", "urn:w:odd"});
  EXPECT_EQ(odd.out, "");
  EXPECT_EQ(odd.err, fmt::format("error: error sending request for url ({})\n", server().https_url("/odd.bin")));
  EXPECT_EQ(odd.status, 1);
  EXPECT_EQ(files(), std::vector<std::string>{"registry"});

  const ProgramResult plain = run({"pull", "urn:p:rel"});
  EXPECT_EQ(plain.err, fmt::format("error: {} may not be loaded from {}\n", server().http_url("/big.bin"),
                                   server().http_url("/cat.json")));
  EXPECT_EQ(plain.status, 1);
}

// An answer whose status a pull does not use is a failure: a status
// outside 100-599 is a server error, and the status decides however its
// unused body ends (here a TLS stream cut without close_notify). Nothing is
// written, an existing target stays as it was and no new file is left.
TEST_F(ProgramPullWeb, AStatusItDoesNotUseFailsAndWritesNothing) {
  const struct {
    std::string identifier;
    std::string path;
    std::string status;
  } answers[] = {
      {"urn:w:s500", "/bytes/28000?status=500", "server error (500 Internal Server Error)"},
      {"urn:w:s600", "/bytes/28000?status=600", "server error (600 <unknown status code>)"},
      {"urn:w:s799", "/bytes/28000?status=799&chunked=1", "server error (799 <unknown status code>)"},
      {"urn:w:s999", "/bytes/28000?status=999", "server error (999 <unknown status code>)"},
      {"urn:w:cut404", "/cut-404.bin", "client error (404 Not Found)"},
  };
  const std::string kept = dir.work() + "/keep.txt";
  std::ofstream(kept, std::ios::binary) << "user data";
  for (const auto& answer : answers) {
    for (const std::string target : {"keep.txt", "new.txt"}) {
      SCOPED_TRACE(answer.identifier + " -o " + target);
      const ProgramResult result = run({"pull", answer.identifier, "-o", target});
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err,
                fmt::format("error: HTTP status {} for url ({})\n", answer.status, server().https_url(answer.path)));
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(read_file(kept), "user data");
      EXPECT_EQ(files(), (std::vector<std::string>{"keep.txt", "registry"}));
    }
  }
}

// An answer whose head cannot frame its body is a failed exchange, however
// whole what follows looks: nothing is stored or written. The answers are
// written byte for byte, each with a catalog of 2040 bytes.
TEST_F(ProgramPullWeb, AnAnswerWhoseFramingIsInvalidIsAFailedExchange) {
  std::string catalog = R"({"specVersion": "1.0", "entries": [{"identifier": "urn:f:one", "type": "text/plain", )"
                        R"("data": "1"}]})";
  catalog.resize(2040, ' ');
  const auto invalid = velmora::testing::badly_framed_answers(catalog);
  const auto serve = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(server().site_folder() / (name + ".json"), std::ios::binary) << bytes;
    std::ofstream(server().site_folder() / (name + ".json.http"), std::ios::binary) << "@raw\n";
    return server().http_url("/" + name + ".json");
  };
  const auto before = velmora::testing::tree_of(dir.work());
  for (const auto& [name, bytes] : invalid) {
    const std::string url = serve("framing-" + name, bytes);
    SCOPED_TRACE(url);
    const ProgramResult result = run({"pull", url, "-o", "pulled.json"});
    EXPECT_EQ(result.out, fmt::format("Fetching catalog from {}...\n", url));
    EXPECT_EQ(result.err, fmt::format("error: error sending request for url ({})\n", url));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(velmora::testing::tree_of(dir.work()), before);
  }
  // An entry's download, streamed to its file, fails the same way.
  const ProgramResult entry = run({"pull", "urn:w:hex", "-o", "pulled.bin"});
  EXPECT_EQ(entry.out, "");
  EXPECT_EQ(entry.err, fmt::format("error: error sending request for url ({})\n", server().https_url("/hex.bin")));
  EXPECT_EQ(entry.status, 1);
  EXPECT_EQ(velmora::testing::tree_of(dir.work()), before);

  // Repeated, one length may stand.
  const std::string url =
      serve("framing-same", velmora::testing::raw_answer(
                                "HTTP/1.1 200 OK", "Content-Length: 2040, 2040\r\nContent-Length: 2040\r\n", catalog));
  const ProgramResult pulled = run({"pull", url, "-o", "pulled.json"});
  EXPECT_EQ(pulled.out, fmt::format("Fetching catalog from {0}...\n✓ fetched 1 entries from {0}\n"
                                    "✓ written to pulled.json\n",
                                    url));
  EXPECT_EQ(pulled.err, "");
  EXPECT_EQ(pulled.status, 0);
  EXPECT_EQ(read_file(dir.work() + "/pulled.json"), catalog);
}

TEST_F(ProgramPullWeb, AnUnregisteredCatalogAddressIsFetchedStoredAndWritten) {
  const std::string url = server().https_url("/site-cat.json");
  const std::string port = std::to_string(std::stoi(url.substr(url.rfind(':') + 1)));
  const ProgramResult pulled = run({"pull", url});
  EXPECT_EQ(
      pulled.out,
      fmt::format("Fetching catalog from {0}...\n✓ fetched 2 entries from {0}\n✓ written to {1}_site-cat_json.json\n",
                  url, port));
  EXPECT_EQ(pulled.err, "");
  EXPECT_EQ(read_file(dir.work() + "/" + port + "_site-cat_json.json"),
            read_file((server().site_folder() / "site-cat.json").string()));
  EXPECT_TRUE(dir.registry_file("refs.json").find(url) != std::string::npos);

  // Fetched and stored again, the catalog is not written over the
  // registry's own file.
  const std::string refs = dir.registry_file("refs.json");
  const ProgramResult refused = run({"pull", url, "-o", "registry/refs.json"});
  EXPECT_EQ(refused.out, fmt::format("Fetching catalog from {0}...\n✓ fetched 2 entries from {0}\n", url));
  EXPECT_EQ(refused.err, "error: refusing to write over the registry's file 'registry/refs.json'\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(dir.registry_file("refs.json"), refs);
  // Nor is it written beside the registry's files, in the registry folder
  // named as the folder to write to.
  const ProgramResult beside = run({"pull", url, "-o", "registry/."});
  EXPECT_EQ(beside.out, refused.out);
  EXPECT_EQ(beside.err, "error: refusing to write into the registry's folder 'registry/.'\n");
  EXPECT_EQ(beside.status, 1);
  EXPECT_FALSE(dir.has_registry_file(port + "_site-cat_json.json"));

  // Written to standard output, by "-" or by a path that names it, the
  // catalog is all that standard output holds: the progress lines go to
  // standard error. To a file, they stay on standard output.
  const std::string served = read_file((server().site_folder() / "site-cat.json").string());
  const std::string progress = fmt::format("Fetching catalog from {0}...\n✓ fetched 2 entries from {0}\n", url);
  for (const std::string output : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(output);
    const ProgramResult to_output = run({"pull", url, "-o", output});
    EXPECT_EQ(to_output.out, served);
    EXPECT_EQ(to_output.err, progress);
    EXPECT_EQ(to_output.status, 0);
  }
  // The file to write names itself when it cannot be made.
  for (const auto& [output, error] : {std::pair{"no/such/dir/out.json", "No such file or directory"},
                                      {"registry/refs.json/out.json", "Not a directory"}}) {
    SCOPED_TRACE(output);
    const ProgramResult unmade = run({"pull", url, "-o", output});
    EXPECT_EQ(unmade.out, progress);
    EXPECT_EQ(unmade.err, fmt::format("error: cannot write '{}': {}\n", output, error));
    EXPECT_EQ(unmade.status, 1);
  }
  const ProgramResult to_file = run({"pull", url, "-o", "copy.json"});
  EXPECT_EQ(to_file.out, progress + "✓ written to copy.json\n");
  EXPECT_EQ(to_file.err, "");
  EXPECT_EQ(read_file(dir.work() + "/copy.json"), served);

  const ProgramResult shown = run({"show", "--scope", url, "urn:s:two"});
  EXPECT_EQ(shown.err, "");
  EXPECT_TRUE(shown.out.find("  URL:  big.bin\n") != std::string::npos) << shown.out;
  const ProgramResult scoped = run({"pull", "--scope", url, "-o", "-", "urn:s:one"});
  EXPECT_EQ(scoped.out, "\"1\"");
}

}  // namespace
}  // namespace velmora::cli::testing
