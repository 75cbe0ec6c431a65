#include "velmora/discover/location_stream.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_site.hpp"

namespace velmora::discover {
namespace {

using testing::test_site;

struct Received {
  std::size_t bytes = 0;
  std::size_t pieces = 0;
  LocationSink sink() {
    return [this](std::string_view piece) {
      bytes += piece.size();
      ++pieces;
      return true;
    };
  }
};

TEST(StreamLocation, HandsOverAFileOrABodyInPiecesWithoutACap) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-stream-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path file = std::filesystem::path(pattern) / "big.bin";
  std::ofstream{file, std::ios::binary} << std::string(catalog_size_cap + 3 * 1024 * 1024, 'z');

  const HttpClient client = build_http_client();
  Received from_file;
  ASSERT_TRUE(stream_location("file://" + file.string(), client, from_file.sink()));
  EXPECT_EQ(from_file.bytes, catalog_size_cap + 3 * 1024 * 1024);
  EXPECT_GT(from_file.pieces, 1u);
  std::filesystem::remove_all(pattern);

  Received from_web;
  ASSERT_TRUE(stream_location(test_site().http_url("/bytes/12000000"), client, from_web.sink()));
  EXPECT_EQ(from_web.bytes, 12000000u);
}

TEST(StreamLocation, FailsWithoutHandingOverAnErrorPageAndOnABrokenBody) {
  const HttpClient client = build_http_client();
  // A status outside 100-599 is a server error: its body is no document.
  const struct {
    std::string path;
    std::string status;
  } failures[] = {
      {"/status/404", "client error (404 Not Found)"},
      {"/bytes/28000?status=500", "server error (500 Internal Server Error)"},
      {"/bytes/28000?status=600", "server error (600 <unknown status code>)"},
      {"/bytes/28000?status=799&chunked=1", "server error (799 <unknown status code>)"},
      {"/status/999", "server error (999 <unknown status code>)"},
  };
  for (const auto& failure : failures) {
    Received page;
    const std::string address = test_site().http_url(failure.path);
    const auto missing = stream_location(address, client, page.sink());
    ASSERT_FALSE(missing) << failure.path;
    EXPECT_EQ(missing.error().kind, LocationError::Kind::Http);
    EXPECT_EQ(missing.error().text(), "HTTP status " + failure.status + " for url (" + address + ")");
    EXPECT_EQ(page.bytes, 0u) << failure.path;
  }

  Received broken;
  const auto cut = stream_location(test_site().http_url("/break/100000?total=200000"), client, broken.sink());
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, LocationError::Kind::Io) << cut.error().text();

  const auto stopped =
      stream_location(test_site().http_url("/bytes/1000"), client, [](std::string_view) { return false; });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text(), "the read was stopped");

  Received none;
  const auto absent = stream_location("file:///nonexistent/velmora/file", client, none.sink());
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().text(), "No such file or directory");
}

}  // namespace
}  // namespace velmora::discover
