#include "velmora/discover/location_stream.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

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
  EXPECT_EQ(absent.error().kind, LocationError::Kind::Io);
  EXPECT_EQ(absent.error().text(), "cannot read file:///nonexistent/velmora/file: No such file or directory");
}

// A file cut or grown while it is handed over fails at its end: what was
// handed over is not the file's.
TEST(StreamLocation, AFileThatChangesWhileItIsHandedOverFails) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-stream-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path file = std::filesystem::path(pattern) / "big.bin";
  const HttpClient client = build_http_client();
  const std::pair<std::string, std::function<void()>> changes[] = {
      {"cut", [&] { std::filesystem::resize_file(file, 0); }},
      {"grown",
       [&] {
         std::ofstream{file, std::ios::binary | std::ios::app} << "more";
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    std::ofstream{file, std::ios::binary} << std::string(3 * 1024 * 1024, 'z');
    bool changed = false;
    const auto streamed = stream_location("file://" + file.string(), client, [&](std::string_view) {
      if (!changed) change();
      changed = true;
      return true;
    });
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().kind, LocationError::Kind::Io);
    EXPECT_EQ(streamed.error().text(), "cannot read file://" + file.string() + ": the file changed while it was read");
  }
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace velmora::discover
