#include "velmora/discover/location.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "../../platform/tests/support/special_entries.hpp"
#include "support/temporary_current_folder.hpp"
#include "support/test_site.hpp"

namespace velmora::discover {
namespace {

using testing::test_site;
using testing::write_site_file;

class Location : public testing::InTemporaryFolder {
 protected:
  HttpClient client = build_http_client();
};

TEST_F(Location, InputWithASchemeSeparatorIsKeptAsTyped) {
  for (const char* input : {"https://Example.org/A", " not a url :// at all ", "ftp://x"}) {
    const auto location = location_from_input(input);
    ASSERT_TRUE(location.has_value()) << input;
    EXPECT_EQ(*location, input);
  }
}

TEST_F(Location, ALocalPathBecomesTheFileUrlOfItsCanonicalPath) {
  std::filesystem::create_directory(folder / "sub dir");
  write("sub dir/c#1.json", "{}");
  std::filesystem::create_symlink(folder / "sub dir", folder / "link");
  const std::string expected = "file://" + folder.string() + "/sub%20dir/c%231.json";
  for (const char* input : {"sub dir/c#1.json", "./link/../sub dir/c#1.json", "link/c#1.json"}) {
    const auto location = location_from_input(input);
    ASSERT_TRUE(location.has_value()) << location.error().text();
    EXPECT_EQ(*location, expected) << input;
  }
  EXPECT_EQ(location_from_input(".").value(), "file://" + folder.string());

  const auto missing = location_from_input("missing.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, LocationError::Kind::Message);
  EXPECT_EQ(missing.error().text(), "cannot resolve path \"missing.json\": No such file or directory");

  write("bad\xff.json", "{}");
  const auto not_utf8 = location_from_input("bad\xff.json");
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error().text(), "cannot convert \"bad\xff.json\" to a URL");
}

// A source is read again by each update: a path that exists but has no
// name to be found again by (a pipe or a socket, reached through the
// program's descriptors) is refused; a FIFO or a regular file that has a
// name, also through a link, is taken.
TEST_F(Location, ASourceWithoutANameToBeReadAgainByIsRefused) {
  const std::filesystem::path here = std::filesystem::current_path();
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  for (const std::string& input :
       {fmt::format("/dev/fd/{}", pipe_ends[0]), fmt::format("/proc/self/fd/{}", sockets[0])}) {
    const auto location = location_from_input(input);
    ASSERT_FALSE(location.has_value()) << input;
    EXPECT_EQ(location.error().kind, LocationError::Kind::Message);
    EXPECT_EQ(location.error().text(),
              "\"" + input + "\" is not a file that can be registered: catalog update reads its source again");
  }
  for (const int fd : {pipe_ends[0], pipe_ends[1], sockets[0], sockets[1]}) ::close(fd);
  ASSERT_TRUE(velmora::testing::make_special_entry("fifo", here / "fifo"));
  write("c.json", "{}");
  ASSERT_TRUE(velmora::testing::make_special_entry("link", here / "to-file", "c.json"));
  EXPECT_EQ(location_from_input("fifo").value(), "file://" + (here / "fifo").string());
  EXPECT_EQ(location_from_input("to-file").value(), "file://" + (here / "c.json").string());
  EXPECT_EQ(location_from_input("missing").error().text(),
            "cannot resolve path \"missing\": No such file or directory");
}

TEST_F(Location, ReferencesResolveAgainstTheirCatalog) {
  const struct {
    std::string_view base;
    std::string_view reference;
    std::string_view result;
  } cases[] = {
      {"https://example.org/a/b/catalog.json", "HTTPS://Other.example/X", "HTTPS://Other.example/X"},
      {"not a base", "urn:Velmora:X", "urn:Velmora:X"},
      {"file:///srv/cat/catalog.json", "entry.json", "file:///srv/cat/entry.json"},
      {"https://example.org/a/b/catalog.json", "../../x/./y.json", "https://example.org/x/y.json"},
      {"https://example.org/a/b/catalog.json", "//cdn.example/z", "https://cdn.example/z"},
      {"https://example.org/a/b/catalog.json", "?v=2", "https://example.org/a/b/catalog.json?v=2"},
      {"https://example.org/a/b/catalog.json", "#top", "https://example.org/a/b/catalog.json#top"},
  };
  for (const auto& c : cases) {
    const auto resolved = resolve_reference(c.base, c.reference);
    ASSERT_TRUE(resolved.has_value()) << c.reference << ": " << resolved.error().text();
    EXPECT_EQ(*resolved, c.result) << c.reference;
  }

  const auto bad_base = resolve_reference("catalog.json", "entry.json");
  ASSERT_FALSE(bad_base.has_value());
  EXPECT_EQ(bad_base.error().text(),
            "cannot resolve \"entry.json\" against \"catalog.json\": relative URL without a base");
  const auto bad_join = resolve_reference("https://u:pw@example.org/", "//[::1");
  ASSERT_FALSE(bad_join.has_value());
  EXPECT_EQ(bad_join.error().text(),
            "cannot resolve \"//[::1\" against \"https://u:***@example.org/\": invalid IPv6 address");
}

TEST_F(Location, ReadsCatalogFilesUpToTheCap) {
  const std::string exact = write("exact.json", std::string(catalog_size_cap, 'x'));
  const std::string over = write("over.json", std::string(catalog_size_cap + 1, 'x'));

  const auto read = read_location_capped(exact, client, LocalFile::Any);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(read->size(), catalog_size_cap);

  const auto too_big = read_location_capped(over, client, LocalFile::Any);
  ASSERT_FALSE(too_big.has_value());
  EXPECT_EQ(too_big.error().kind, LocationError::Kind::Message);
  EXPECT_EQ(too_big.error().text(), over + " is larger than 10 MiB");

  const auto whole = open_reference_location(over, client);
  ASSERT_TRUE(whole.has_value()) << whole.error().text();
  EXPECT_EQ(whole->size(), catalog_size_cap + 1);
}

TEST_F(Location, FileUrlsNameLocalFilesOnly) {
  write("c.json", "{\"a\":1}");
  const std::string path = (folder / "c.json").string();
  for (const std::string& location : {"file://" + path, "file://localhost" + path}) {
    const auto read = read_location_capped(location, client, LocalFile::Any);
    ASSERT_TRUE(read.has_value()) << location << ": " << read.error().text();
    EXPECT_EQ(*read, "{\"a\":1}");
  }

  const struct {
    std::string location;
    LocationError::Kind kind;
    std::string text;
  } failures[] = {
      {"file://server/share/c.json", LocationError::Kind::Message, "invalid file URL: file://server/share/c.json"},
      {"file://[::1/x", LocationError::Kind::Message, "invalid file URL: file://[::1/x"},
      {"file:///a/%2Fb", LocationError::Kind::Message, "invalid file URL: file:///a/%2Fb"},
      {"file://" + path + ".missing", LocationError::Kind::Io,
       "cannot read file://" + path + ".missing: No such file or directory"},
      {"file://" + folder.string(), LocationError::Kind::Io,
       "cannot read file://" + folder.string() + ": Is a directory"},
      {"FILE://" + path, LocationError::Kind::Http, "builder error for url (file://" + path + ")"},
      {"no location", LocationError::Kind::Http, "builder error"},
  };
  for (const auto& f : failures) {
    const auto read = read_location_capped(f.location, client, LocalFile::Any);
    ASSERT_FALSE(read.has_value()) << f.location;
    EXPECT_EQ(read.error().kind, f.kind) << f.location;
    EXPECT_EQ(read.error().text(), f.text) << f.location;
  }
}

TEST_F(Location, WebLocationsFailOnErrorStatuses) {
  write_site_file("loc/empty.http", "@status 204\n");
  const auto empty = read_location_capped(test_site().https_url("/loc/empty"), client, LocalFile::Any);
  ASSERT_TRUE(empty.has_value()) << empty.error().text();
  EXPECT_EQ(*empty, "");

  for (const std::uint16_t status : {400, 404, 500, 599}) {
    const std::string address = test_site().https_url(fmt::format("/status/{}", status));
    const auto read = read_location_capped(address, client, LocalFile::Any);
    ASSERT_FALSE(read.has_value()) << status;
    EXPECT_EQ(read.error().kind, LocationError::Kind::Http);
    EXPECT_EQ(read.error().client.status, status);
    EXPECT_TRUE(read.error().text().ends_with(fmt::format(") for url ({})", address))) << read.error().text();
  }
  // A status outside 100-599 is a server error, whatever its body: a small
  // one is not read as the document, a long one is not "larger" than the cap.
  const std::pair<std::string, int> odd[] = {
      {"/status/600", 600}, {"/bytes/30000?status=600", 600}, {"/status/799", 799}, {"/bytes/30000?status=999", 999}};
  for (const auto& [path, status] : odd) {
    const std::string address = test_site().https_url(path);
    const auto read = read_location_capped(address, client, LocalFile::Any);
    ASSERT_FALSE(read.has_value()) << path;
    EXPECT_EQ(read.error().kind, LocationError::Kind::Http);
    EXPECT_EQ(read.error().text(),
              fmt::format("HTTP status server error ({} <unknown status code>) for url ({})", status, address));
    EXPECT_LT(read.error().received, 40000u) << path;
  }
  const auto redirected = read_location_capped(
      test_site().http_url("/redirect?to=" + test_site().https_url("/status/404")), client, LocalFile::Any);
  ASSERT_FALSE(redirected.has_value());
  EXPECT_EQ(redirected.error().text(),
            "HTTP status client error (404 Not Found) for url (" + test_site().https_url("/status/404") + ")");
}

TEST_F(Location, WebDocumentsAreCappedAtTheirExactBoundary) {
  const auto exact =
      read_location_capped(test_site().https_url(fmt::format("/bytes/{}", catalog_size_cap)), client, LocalFile::Any);
  ASSERT_TRUE(exact.has_value()) << exact.error().text();
  EXPECT_EQ(exact->size(), catalog_size_cap);

  const std::string over_url = test_site().https_url(fmt::format("/bytes/{}?chunked=1", catalog_size_cap + 1));
  const auto over = read_location_capped(over_url, client, LocalFile::Any);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().text(), over_url + " is larger than 10 MiB");

  const auto whole = open_reference_location(over_url, client);
  ASSERT_TRUE(whole.has_value()) << whole.error().text();
  EXPECT_EQ(whole->size(), catalog_size_cap + 1);
}

TEST_F(Location, ABrokenOrStalledBodyIsAReadError) {
  const auto quick = build_http_client(std::chrono::milliseconds{800});
  for (const std::string& address :
       {test_site().https_url("/break/5?total=10"), test_site().https_url("/slow-body?ms=5000")}) {
    const auto read = read_location_capped(address, quick, LocalFile::Any);
    ASSERT_FALSE(read.has_value()) << address;
    EXPECT_EQ(read.error().kind, LocationError::Kind::Io) << address;
    EXPECT_EQ(read.error().text(), "request or response body error for url (" + address + ")");
  }
  const auto refused =
      read_location_capped(test_site().https_url("/redirect?to=http://127.0.0.1:1/"), client, LocalFile::Any);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, LocationError::Kind::Http);
  EXPECT_EQ(refused.error().text(),
            "error following redirect for url (" + test_site().https_url("/redirect?to=http://127.0.0.1:1/") + ")");
}

}  // namespace
}  // namespace velmora::discover
