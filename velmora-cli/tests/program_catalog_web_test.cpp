// velmora catalog add and update over http and https, against a loopback
// server started once for these tests: discovery's "Found" line, the URL
// rule under an http catalog, nested catalogs that cannot be fetched,
// answers whose framing is invalid, and update's two outcomes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "catalog/registry_fixture.hpp"
#include "support/folder_tree.hpp"
#include "support/framed_answers.hpp"
#include "support/loopback_server.hpp"

namespace velmora::cli::testing {
namespace {

using velmora::testing::LoopbackServer;

// All tests in the suite share one loopback server. Each test gets a fresh RegistryFolder.
class ProgramCatalogWeb : public ::testing::Test {
 protected:
  // Starts the server once for the whole suite. Its pointer stays in the static member until
  // TearDownTestSuite deletes it.
  static void SetUpTestSuite() {
    auto started = LoopbackServer::start();
    ASSERT_TRUE(started.has_value()) << started.error();
    server = std::move(*started).release();
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  // Writes a file that the server serves under "/" + relative.
  static void serve(const std::string& relative, const std::string& content) {
    // Relative paths may contain folders, so the parent folders are created first.
    const std::filesystem::path path = server->site_folder() / relative;
    std::filesystem::create_directories(path.parent_path());
    // Written in binary mode so that raw answers keep their exact bytes, such as CR LF.
    std::ofstream file(path, std::ios::binary);
    file << content;
    // Checks the stream state after the write, so a failed open or write stops the test.
    ASSERT_TRUE(file) << relative;
  }

  ProgramResult run(std::vector<std::string> args) const {
    // Points SSL_CERT_FILE at the server's CA file so that https requests to the loopback server
    // verify.
    return folder.run(std::move(args), {{"SSL_CERT_FILE", server->ca_file().string()}});
  }

  static inline LoopbackServer* server = nullptr;
  RegistryFolder folder;
};

TEST_F(ProgramCatalogWeb, FindsTheCatalogThroughALinkHeaderAndWarnsOfTheNestedOneItCannotFetch) {
  const std::string top =
      catalog_json({artifact("urn:a"), nested("urn:gone", "gone.json"), nested("urn:there", "there.json")});
  const std::string there = catalog_json({artifact("urn:b"), artifact("urn:c")});
  serve("linked/top.json", top);
  serve("linked/there.json", there);
  serve("linked/index.html", "<html><head></head></html>");
  // The ".http" file beside a served file supplies lines for its answer's head; here it is a Link
  // header with rel="velmora" that leads discovery to top.json.
  serve("linked/index.html.http", "Link: </linked/top.json>; rel=\"velmora\"\n");

  const std::string address = server->https_url("/linked/");
  const ProgramResult result = run({"catalog", "add", "web", address});
  // Three entries: urn:a, plus urn:b and urn:c from there.json; gone.json is skipped with the
  // warning below.
  EXPECT_EQ(result.out, "Fetching catalog from " + address + "...\nFound the catalog at " +
                            server->https_url("/linked/top.json") +
                            " (link-header)\n\u2713 \"web\" added (3 entries)\n");
  EXPECT_EQ(result.err,
            "warning: skipping nested catalog \"urn:gone\": HTTP status client error (404 Not Found) for url (" +
                server->https_url("/linked/gone.json") + ")\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(mask_times(folder.registry_file("catalog.json")),
            folder.expected_registry({{"web", server->https_url("/linked/top.json"), sha256_hex(top), 3}}));
  // Nested catalogs that were fetched are stored under their own hash as well.
  EXPECT_EQ(folder.registry_file("objects/" + sha256_hex(there) + ".json"), there);
}

TEST_F(ProgramCatalogWeb, PrintsNoFoundLineForACatalogAtTheAddressItself) {
  serve("direct/top.json", catalog_json({artifact("urn:a")}));
  const std::string address = server->https_url("/direct/top.json");
  const ProgramResult result = run({"catalog", "add", "direct", address});
  EXPECT_EQ(result.out, "Fetching catalog from " + address + "...\n\u2713 \"direct\" added (1 entries)\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(ProgramCatalogWeb, ListsEachLinkUnderALongBaseOnALineOfItsOwnCut) {
  // A base of more than 600 characters makes each link's URL longer than the 450 characters that
  // are kept.
  const std::string base = server->https_url("/" + std::string(600, 'a') + "/");
  serve("longbase/index.html",
        "<html><head><base href=\"" + base + "\"><link rel=velmora href=x0><link rel=velmora href=x1></head></html>");
  const auto cut = [](const std::string& url) {
    // Keeps the first 250 and the last 200 characters and reports how many were dropped; a
    // 1000-character URL would show "550 characters cut".
    return url.substr(0, 250) + "[\u2026 " + std::to_string(url.size() - 450) + " characters cut \u2026]" +
           url.substr(url.size() - 200);
  };
  const std::string address = server->https_url("/longbase/");
  const ProgramResult result = run({"catalog", "add", "far", address});
  EXPECT_EQ(result.out, "Fetching catalog from " + address + "...\n");
  // Discovery tries the address itself, then each HTML link resolved against <base>, then
  // /.well-known/velmora.json at the host root, and lists every failure.
  EXPECT_EQ(result.err, "error: no Velmora found for \"" + address + "\"\n  " + address +
                            " (direct): an HTML page, not an Velmora\n  " + cut(base + "x0") +
                            " (html-link): HTTP 404\n  " + cut(base + "x1") + " (html-link): HTTP 404\n  " +
                            server->https_url("/.well-known/velmora.json") + " (well-known): HTTP 404\n");
  EXPECT_EQ(result.status, 1);
}

// The warnings of a catalog at a long address show each address cut, in
// catalog add's walk and in the offline walk of what it stored.
TEST_F(ProgramCatalogWeb, WarnsOfTheNestedCatalogsOfALongAddressWithTheAddressCut) {
  // This local string shadows the fixture member, so in this test "folder" is the 602-character
  // path and not the registry.
  const std::string folder = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');
  serve(folder + "/top.json", catalog_json({nested("urn:gone", "gone.json"), artifact("urn:a")}));
  const auto cut = [](const std::string& url) {
    return url.substr(0, 250) + "[\u2026 " + std::to_string(url.size() - 450) + " characters cut \u2026]" +
           url.substr(url.size() - 200);
  };
  const std::string address = server->https_url("/" + folder + "/top.json");
  const std::string gone = server->https_url("/" + folder + "/gone.json");
  const ProgramResult added = run({"catalog", "add", "far", address});
  EXPECT_EQ(added.out, "Fetching catalog from " + address + "...\n\u2713 \"far\" added (1 entries)\n");
  EXPECT_EQ(added.err,
            "warning: skipping nested catalog \"urn:gone\": HTTP status client error (404 Not Found) for url (" +
                cut(gone) + ")\n");
  EXPECT_EQ(added.status, 0);
  // "show" walks the stored catalogs offline. The nested catalog that was never fetched is
  // reported as not cached, again with its address cut.
  const ProgramResult shown = run({"show", "urn:x"});
  EXPECT_EQ(shown.err, "warning: skipping nested catalog \"urn:gone\": " + cut(gone) +
                           " is not in the local cache; run `velmora catalog update`\nerror: entry not found: urn:x\n");
  EXPECT_EQ(shown.status, 1);
}

TEST_F(ProgramCatalogWeb, RefusesHttpSourcesBelowAnHttpCatalog) {
  serve("plain/top.json", catalog_json({nested("urn:rel", "rel.json"), artifact("urn:a")}));
  serve("plain/rel.json", catalog_json({artifact("urn:b")}));
  const std::string address = server->http_url("/plain/top.json");
  const ProgramResult result = run({"catalog", "add", "plain", address});
  EXPECT_EQ(result.out, "Fetching catalog from " + address + "...\n\u2713 \"plain\" added (1 entries)\n");
  // An http catalog gets only one entry, because its nested http location is refused rather than
  // fetched.
  EXPECT_EQ(result.err, "warning: skipping nested catalog \"urn:rel\": " + server->http_url("/plain/rel.json") +
                            " may not be loaded from " + address + "\n");
}

TEST_F(ProgramCatalogWeb, UpdateLeavesAnUnchangedCatalogAloneAndRecordsANewOne) {
  const std::string first = catalog_json({artifact("urn:a"), nested("urn:n", "n.json")});
  serve("update/top.json", first);
  serve("update/n.json", catalog_json({artifact("urn:b")}));
  const std::string address = server->https_url("/update/top.json");
  ASSERT_EQ(run({"catalog", "add", "moving", address}).status, 0);
  const std::string registry = folder.registry_file("catalog.json");

  // The name matches regardless of letter case, and the message echoes the argument as given.
  const ProgramResult same = run({"catalog", "update", "MOVING"});
  EXPECT_EQ(same.out, "Updating \"MOVING\"... (up to date)\n");
  EXPECT_EQ(same.err, "");
  EXPECT_EQ(same.status, 0);
  // When nothing has changed, catalog.json is not rewritten, timestamps included.
  EXPECT_EQ(folder.registry_file("catalog.json"), registry);

  // The object gone by hand is stored again; the outcome stays "up to date".
  std::filesystem::remove(folder.registry() + "/objects/" + sha256_hex(first) + ".json");
  EXPECT_EQ(run({"catalog", "update", "moving"}).out, "Updating \"moving\"... (up to date)\n");
  // Update stores the fetched bytes again under the same hash.
  EXPECT_EQ(folder.registry_file("objects/" + sha256_hex(first) + ".json"), first);

  const std::string second =
      catalog_json({artifact("urn:a"), artifact("urn:c"), nested("urn:n", "n.json"), nested("urn:lost", "lost.json")});
  serve("update/top.json", second);
  const ProgramResult changed = run({"catalog", "update", "moving"});
  // Three entries: urn:a, urn:c and n.json's urn:b; lost.json is skipped with a warning.
  EXPECT_EQ(changed.out, "Updating \"moving\"... updated (3 entries, hash " + sha256_hex(second).substr(0, 8) + ")\n");
  EXPECT_EQ(changed.err,
            "warning: skipping nested catalog \"urn:lost\": HTTP status client error (404 Not Found) for url (" +
                server->https_url("/update/lost.json") + ")\n");
  EXPECT_EQ(mask_times(folder.registry_file("catalog.json")),
            folder.expected_registry({{"moving", address, sha256_hex(second), 3}}));
  // The previous content stays stored.
  EXPECT_EQ(folder.registry_file("objects/" + sha256_hex(first) + ".json"), first);
}

// A status outside 100-599 is a server error: the body of such an answer
// is never read as a catalog, whatever its size.
TEST_F(ProgramCatalogWeb, ACatalogAnsweringAStatusOutsideTheRangeIsAFailure) {
  std::vector<std::string> many{artifact("urn:deep")};
  // 601 artifacts push the body above 30000 bytes, to show that size does not matter.
  for (int i = 0; i < 600; ++i) many.push_back(artifact("urn:filler:" + std::to_string(i)));
  const std::string large = catalog_json(many);
  ASSERT_GT(large.size(), 30000u);
  serve("odd/large.json", large);
  // The "@status" line in the sidecar sets the status of the answer the server sends.
  serve("odd/large.json.http", "@status 600\n");
  serve("odd/small.json", catalog_json({artifact("urn:shallow")}));
  serve("odd/small.json.http", "@status 799\n");
  serve("odd/top.json",
        catalog_json({artifact("urn:a"), nested("urn:large", "large.json"), nested("urn:small", "small.json")}));

  const std::string address = server->https_url("/odd/top.json");
  const ProgramResult added = run({"catalog", "add", "odd", address});
  EXPECT_EQ(added.out, "Fetching catalog from " + address + "...\n\u2713 \"odd\" added (1 entries)\n");
  // Both 600 and 799 are reported as server errors with an unknown reason, and only urn:a is
  // counted.
  EXPECT_EQ(added.err, fmt::format("warning: skipping nested catalog \"urn:large\": HTTP status server error "
                                   "(600 <unknown status code>) for url ({})\n"
                                   "warning: skipping nested catalog \"urn:small\": HTTP status server error "
                                   "(799 <unknown status code>) for url ({})\n",
                                   server->https_url("/odd/large.json"), server->https_url("/odd/small.json")));
  EXPECT_EQ(added.status, 0);
  // Neither was stored: their entries are not found.
  for (const std::string identifier : {"urn:deep", "urn:shallow"}) {
    const ProgramResult shown = run({"show", identifier});
    // Neither nested catalog was cached, so every offline walk warns about both.
    EXPECT_EQ(shown.err,
              fmt::format("warning: skipping nested catalog \"urn:large\": {} is not in the local cache; "
                          "run `velmora catalog update`\n"
                          "warning: skipping nested catalog \"urn:small\": {} is not in the local cache; "
                          "run `velmora catalog update`\n"
                          "error: entry not found: {}\n",
                          server->https_url("/odd/large.json"), server->https_url("/odd/small.json"), identifier));
    EXPECT_EQ(shown.status, 1) << identifier;
  }

  // As a top catalog: discovery over https, a location read over http.
  const std::string top = server->https_url("/odd/large.json");
  const ProgramResult discovered = run({"catalog", "add", "large", top});
  // Through discovery, the odd status shows as "HTTP 600", and the well-known fallback fails as
  // well.
  EXPECT_EQ(discovered.err, "error: no Velmora found for \"" + top + "\"\n  " + top + " (direct): HTTP 600\n  " +
                                server->https_url("/.well-known/velmora.json") + " (well-known): HTTP 404\n");
  EXPECT_EQ(discovered.status, 1);
  const std::string plain = server->http_url("/odd/large.json");
  const ProgramResult read = run({"catalog", "add", "large", plain});
  // The http address is read directly and fails with the full status message.
  EXPECT_EQ(read.err, "error: HTTP status server error (600 <unknown status code>) for url (" + plain + ")\n");
  EXPECT_EQ(read.status, 1);
}

// An answer whose head cannot frame its body is a failed exchange, however
// whole the catalog after it looks: nothing is stored. The answers are
// written byte for byte, each with a catalog of 2040 bytes.
TEST_F(ProgramCatalogWeb, AnAnswerWhoseFramingIsInvalidIsAFailedExchange) {
  std::string catalog = catalog_json({artifact("urn:framed")});
  ASSERT_LT(catalog.size(), 2040u);
  // The padding is trailing spaces, which keep the JSON valid while giving every answer the same
  // 2040-byte body.
  catalog.resize(2040, ' ');
  // Returns pairs of a name and an answer written byte for byte, each with a head that frames the
  // body wrongly.
  const auto invalid = velmora::testing::badly_framed_answers(catalog);
  // The files under the work folder (folders made on the way are no content).
  const auto files = [&] {
    auto tree = velmora::testing::tree_of(folder.work());
    // tree_of marks folders with the content "/", so dropping those leaves only files.
    std::erase_if(tree, [](const auto& item) { return item.second == "/"; });
    return tree;
  };
  for (const auto& [name, bytes] : invalid) {
    serve("framing/" + name + ".json", bytes);
    // "@raw" makes the server send the file's bytes as the whole answer, head included.
    serve("framing/" + name + ".json.http", "@raw\n");
    const std::string address = server->http_url("/framing/" + name + ".json");
    SCOPED_TRACE(address);
    const ProgramResult result = run({"catalog", "add", name, address});
    EXPECT_EQ(result.out, "Fetching catalog from " + address + "...\n");
    // A badly framed answer fails as a request error, not as an HTTP status.
    EXPECT_EQ(result.err, "error: error sending request for url (" + address + ")\n");
    EXPECT_EQ(result.status, 1);
    // Not a single file is written under the work folder, registry included.
    EXPECT_EQ(files(), (std::map<std::string, std::string>{}));
  }
  // Repeated, one length may stand.
  serve("framing/same.json", velmora::testing::raw_answer(
                                 "HTTP/1.1 200 OK", "Content-Length: 2040, 2040\r\nContent-Length: 2040\r\n", catalog));
  serve("framing/same.json.http", "@raw\n");
  const std::string address = server->http_url("/framing/same.json");
  const ProgramResult added = run({"catalog", "add", "framed", address});
  EXPECT_EQ(added.out, "Fetching catalog from " + address + "...\n\u2713 \"framed\" added (1 entries)\n");
  EXPECT_EQ(added.err, "");
  EXPECT_EQ(added.status, 0);
  EXPECT_EQ(mask_times(folder.registry_file("catalog.json")),
            folder.expected_registry({{"framed", address, sha256_hex(catalog), 1}}));
}

TEST_F(ProgramCatalogWeb, UpdateReportsASourceThatIsGone) {
  serve("vanishing/top.json", catalog_json({artifact("urn:a")}));
  const std::string address = server->https_url("/vanishing/top.json");
  ASSERT_EQ(run({"catalog", "add", "vanishing", address}).status, 0);
  std::filesystem::remove(server->site_folder() / "vanishing/top.json");
  const ProgramResult result = run({"catalog", "update", "vanishing"});
  // "Updating" is printed before the fetch, so it ends stdout without a newline when the fetch
  // fails.
  EXPECT_EQ(result.out, "Updating \"vanishing\"... ");
  EXPECT_EQ(result.err, "error: HTTP status client error (404 Not Found) for url (" + address + ")\n");
  EXPECT_EQ(result.status, 1);
}

}  // namespace
}  // namespace velmora::cli::testing
