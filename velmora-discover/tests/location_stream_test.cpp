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
  Received page;
  const auto missing = stream_location(test_site().http_url("/status/404"), client, page.sink());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, LocationError::Kind::Http);
  EXPECT_EQ(missing.error().text(),
            "HTTP status client error (404 Not Found) for url (" + test_site().http_url("/status/404") + ")");
  EXPECT_EQ(page.bytes, 0u);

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
