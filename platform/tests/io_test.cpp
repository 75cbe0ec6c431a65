#include "velmora/platform/io.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "velmora/platform/fs.hpp"
#include "velmora/platform/unique_fd.hpp"

namespace velmora::platform {
namespace {

// Gives its bytes a few at a time, every other read interrupted.
class StutteringInput final : public InputStream {
 public:
  explicit StutteringInput(std::string_view bytes) : bytes_(bytes) {}
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override {
    ++reads_;
    if ((interrupt_ = !interrupt_)) return std::unexpected(IoError::from_errno(EINTR));
    const std::size_t n = std::min({buffer.size(), bytes_.size(), std::size_t{3}});
    std::memcpy(buffer.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }
  int reads() const { return reads_; }

 private:
  std::string_view bytes_;
  bool interrupt_ = false;
  int reads_ = 0;
};

// Fails every read with `code`.
class FailingInput final : public InputStream {
 public:
  explicit FailingInput(int code) : code_(code) {}
  std::expected<std::size_t, IoError> read(std::span<std::uint8_t>) override {
    return std::unexpected(IoError::from_errno(code_));
  }

 private:
  int code_;
};

TEST(ReadSome, TriesInterruptedReadsAgainAndFailsOnOtherErrors) {
  StutteringInput input("abcdef");
  std::uint8_t buffer[8] = {};
  auto got = read_some(input, buffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), 3), "abc");
  EXPECT_EQ(input.reads(), 2);

  FailingInput failing(EIO);
  EXPECT_EQ(read_some(failing, buffer).error().code, EIO);
}

TEST(AppendToEnd, StopsAtTheLimitOrTheEnd) {
  struct Case {
    std::size_t limit;
    std::string out;
  };
  const Case cases[] = {{0, ">"}, {1, ">"}, {4, ">abc"}, {100, ">abcdefgh"}};
  for (const Case& c : cases) {
    StutteringInput input("abcdefgh");
    std::string out = ">";
    ASSERT_TRUE(append_to_end(input, out, c.limit));
    EXPECT_EQ(out, c.out) << c.limit;
  }
  FailingInput failing(EIO);
  std::string out = "kept";
  EXPECT_EQ(append_to_end(failing, out).error().code, EIO);
  EXPECT_EQ(out, "kept");
}

TEST(WriteAll, WritesEveryByteThroughAFullPipe) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  // Far more than a pipe holds: the writes wait for the reader and may be short.
  std::string bytes(4 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  std::string received;
  std::thread reader([&] { received = read_open_file(read_end.get()).value_or("read failed"); });
  const auto written = write_all(write_end.get(), bytes);
  write_end.reset();
  reader.join();
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(received, bytes);
  EXPECT_EQ(write_all(-1, "x").error().code, EBADF);
  EXPECT_TRUE(write_all(-1, ""));
}

}  // namespace
// The system's text and the fixed texts name no file, so that the caller
// names it; a refusal worded about a file names it already.
TEST(IoErrorText, NamesNoFileUnlessARefusalNamesIt) {
  EXPECT_TRUE(IoError::from_errno(ENOENT).names_no_file());
  EXPECT_TRUE(IoError::file_changed().names_no_file());
  EXPECT_TRUE(IoError::program_interrupted().names_no_file());
  EXPECT_FALSE((IoError{ELOOP, "'out/a' is a symbolic link"}.names_no_file()));
  EXPECT_FALSE((IoError{ENOTDIR, "'c.json' is not a folder"}.names_no_file()));
}

}  // namespace velmora::platform
