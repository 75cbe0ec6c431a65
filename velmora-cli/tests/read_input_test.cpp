// Reading whole documents from files and from streams.

#include "velmora/cli/read_input.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "program_runner.hpp"

namespace velmora::cli {
namespace {

TEST(ReadInput, ReadsFilesWhole) {
  testing::ScratchDir dir;
  std::string big(3 << 20, 'x');
  big[12345] = '\0';
  for (const std::string& content : {std::string(), std::string("{}"), big}) {
    dir.write("doc.json", content);
    EXPECT_EQ(read_file(dir.path() + "/doc.json"), content);
  }
}

TEST(ReadInput, ReadsDevicesToTheirEnd) { EXPECT_EQ(read_file("/dev/null"), ""); }

TEST(ReadInput, FailsWithTheSystemsText) {
  testing::ScratchDir dir;
  EXPECT_EQ(read_file(dir.path() + "/missing").error().text, "No such file or directory");
  EXPECT_EQ(read_file(dir.path()).error().text, "Is a directory");
}

TEST(ReadInput, ReadsStreamsToTheirEndRetryingInterruptedReads) {
  // Gives its bytes three at a time, each piece after one interrupted read.
  struct Stuttering final : platform::InputStream {
    std::string_view rest;
    bool interrupt = true;
    std::expected<std::size_t, platform::IoError> read(std::span<std::uint8_t> buffer) override {
      if ((interrupt = !interrupt)) return std::unexpected(platform::IoError::from_errno(EINTR));
      const std::size_t n = std::min({buffer.size(), rest.size(), std::size_t{3}});
      std::copy_n(rest.begin(), n, buffer.begin());
      rest.remove_prefix(n);
      return n;
    }
  };
  const std::string text(200000, 'a');
  Stuttering input;
  input.rest = text;
  EXPECT_EQ(read_to_end(input), text);
}

TEST(ReadInput, StreamsFailWithTheirFirstError) {
  struct Broken final : platform::InputStream {
    std::expected<std::size_t, platform::IoError> read(std::span<std::uint8_t>) override {
      return std::unexpected(platform::IoError::from_errno(EIO));
    }
  } input;
  EXPECT_EQ(read_to_end(input).error().code, EIO);
}

}  // namespace
}  // namespace velmora::cli
