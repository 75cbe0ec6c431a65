/*
 * Tests resolve_catalog_source against a fake fetcher while a temporary folder is current. Inputs
 * that are URLs or existing local paths come back as locations with no fetch at all. Host-like
 * names and https addresses are discovered through the fetcher's registered answers. Failing
 * inputs give Message errors whose whole text is checked, listing each way that was tried.
 */
#include "velmora/discover/catalog_source.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/fake_fetcher.hpp"
#include "support/temporary_current_folder.hpp"

namespace velmora::discover {
namespace {

using testing::FakeAnswer;
using testing::FakeFetcher;

// A minimal catalog, used both as the content of the local files and as the body of every fake
// answer.
const std::string catalog = R"({"specVersion":"1.0"})";

// Runs in a temporary current folder holding "cat.json", "docs/c.json" and
// the folder "folder".
class CatalogSource : public testing::InTemporaryFolder {
 protected:
  void SetUp() override {
    // The base set-up runs first so the temporary folder exists before anything is written into
    // it.
    InTemporaryFolder::SetUp();
    std::filesystem::create_directories(folder / "folder");
    write("cat.json", catalog);
    write("docs/c.json", catalog);
    fetcher.answers["https://example.org/"] = FakeAnswer{.body = catalog};
    fetcher.answers["https://localhost/"] = FakeAnswer{.body = catalog};
    fetcher.answers["https://localhost/x"] = FakeAnswer{.body = catalog};
    fetcher.answers["https://localhost.dev/"] = FakeAnswer{.body = catalog};
    fetcher.answers["https://host:8080/"] = FakeAnswer{.body = catalog};
    fetcher.answers["https://example.org/c.json"] =
        FakeAnswer{.body = catalog, .final_url = "https://example.org/v2/c.json"};
  }
  FakeFetcher fetcher;
};

// Surrounding whitespace is trimmed, a file URL to a missing path is taken as given, and a folder
// is a location too. The empty fetch record proves no network try was made.
TEST_F(CatalogSource, ReadsLocationsDirectly) {
  const struct {
    std::string input;
    std::string location;
  } cases[] = {
      {"  http://example.org/c.json \t", "http://example.org/c.json"},
      {"file:///nowhere/c.json", "file:///nowhere/c.json"},
      {"cat.json", file_url("cat.json")},
      {"docs/c.json", file_url("docs/c.json")},
      {" folder ", file_url("folder")},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_catalog_source(c.input, fetcher);
    ASSERT_TRUE(resolved.has_value()) << c.input << ": " << resolved.error().text();
    const auto* location = std::get_if<ResolvedSource::Location>(&resolved->value);
    ASSERT_NE(location, nullptr) << c.input;
    EXPECT_EQ(location->location, c.location) << c.input;
  }
  EXPECT_TRUE(fetcher.fetched.empty());
}

TEST_F(CatalogSource, DiscoversWebAddressesAndHostLikeNames) {
  const struct {
    std::string input;
    std::string url;
    std::string method;
  } cases[] = {
      {"https://example.org/c.json", "https://example.org/v2/c.json", "direct"},
      {" example.org ", "https://example.org/", "direct"},
      {"localhost", "https://localhost/", "direct"},
      {"localhost/x", "https://localhost/x", "direct"},
      {"localhost.dev", "https://localhost.dev/", "direct"},
      {"host:8080", "https://host:8080/", "direct"},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_catalog_source(c.input, fetcher);
    ASSERT_TRUE(resolved.has_value()) << c.input << ": " << resolved.error().text();
    const auto* found = std::get_if<ResolvedSource::Discovered>(&resolved->value);
    ASSERT_NE(found, nullptr) << c.input;
    EXPECT_EQ(found->url, c.url);
    EXPECT_EQ(to_string(found->method), c.method);
    EXPECT_EQ(found->body, catalog);
  }
}

// In the expected texts, "missing.json" and "C:/catalogs/c.json" are tried as hosts ("C:" is read
// as host "c"), and each unregistered URL gives HTTP 404. Names such as "localhostx", "-x.example"
// and "_x.example/c.json" fail only as local paths, and blank input is trimmed to "".
TEST_F(CatalogSource, ReportsEveryWayThatFailed) {
  const struct {
    std::string input;
    std::string text;
  } cases[] = {
      {" missing.json ",
       "no Velmora found for \"missing.json\"\n"
       "  https://missing.json/ (direct): HTTP 404\n"
       "  https://missing.json/.well-known/velmora.json (well-known): HTTP 404\n"
       "  (there is no local file \"missing.json\" either)"},
      {"C:/catalogs/c.json",
       "no Velmora found for \"C:/catalogs/c.json\"\n"
       "  https://c/catalogs/c.json (direct): HTTP 404\n"
       "  https://c/.well-known/velmora.json (well-known): HTTP 404\n"
       "  (there is no local file \"C:/catalogs/c.json\" either)"},
      {"ftp://example.org/c.json",
       "cannot discover a catalog from \"ftp://example.org/c.json\": only https URLs are supported, not ftp"},
      {"localhostx", "cannot resolve path \"localhostx\": No such file or directory"},
      {"-x.example", "cannot resolve path \"-x.example\": No such file or directory"},
      {"_x.example/c.json", "cannot resolve path \"_x.example/c.json\": No such file or directory"},
      {"/no/such/c.json", "cannot resolve path \"/no/such/c.json\": No such file or directory"},
      {"  ", "cannot resolve path \"\": No such file or directory"},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_catalog_source(c.input, fetcher);
    ASSERT_FALSE(resolved.has_value()) << c.input;
    EXPECT_EQ(resolved.error().kind, LocationError::Kind::Message);
    EXPECT_EQ(resolved.error().text(), c.text);
  }
}

}  // namespace
}  // namespace velmora::discover
