// Reading whole documents from files and from streams.

#include "velmora/cli/read_input.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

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

// A file cut after it was loaded, whether its pages were read when it was
// mapped or are read as it is read, reads on without a signal, and its
// content then fails its check; a file left alone passes it.
TEST(ReadInput, AFileCutOnceLoadedFailsItsCheck) {
  testing::ScratchDir dir;
  const std::string path = dir.path() + "/catalog.json";
  const std::string text(3 << 20, 'x');
  for (const FileRead how : {FileRead::Whole, FileRead::Once}) {
    dir.write("catalog.json", text);
    auto left_alone = load_file(path, how);
    ASSERT_TRUE(left_alone.has_value());
    EXPECT_TRUE(left_alone->mapped());
    EXPECT_EQ(left_alone->bytes(), text);
    EXPECT_TRUE(left_alone->check_unchanged());

    auto content = load_file(path, how);
    ASSERT_TRUE(content.has_value());
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(std::count(content->bytes().begin(), content->bytes().end(), 'x'), 0);
    const auto checked = content->check_unchanged();
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text, "the file changed while it was read");
  }
}

TEST(ReadInput, ReadsDevicesToTheirEnd) { EXPECT_EQ(read_file("/dev/null"), ""); }

TEST(ReadInput, FailsWithTheSystemsText) {
  testing::ScratchDir dir;
  EXPECT_EQ(read_file(dir.path() + "/missing").error().text, "No such file or directory");
  EXPECT_EQ(read_file(dir.path()).error().text, "Is a directory");
}

// A FIFO is opened once: what its writer wrote before it went is read, and
// no second open waits for a writer that will not come.
TEST(ReadInput, AFifoIsReadFromItsOneOpening) {
  testing::ScratchDir dir;
  const std::string fifo = dir.path() + "/catalog.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = R"({"specVersion": "1.0", "entries": []})";
  std::atomic<bool> loaded = false;
  std::thread writer([&] {
    // Opens the FIFO as soon as a reader waits there, and writes its bytes
    // and goes at once, as a short-lived writer does.
    int out = -1;
    while (out < 0 && !loaded) {
      out = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (out < 0) std::this_thread::yield();
    }
    if (out >= 0) {
      EXPECT_EQ(::write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
      ::close(out);
    }
    // A reader that opens the FIFO again would wait forever for a writer:
    // it is given its end instead, so that it fails rather than hangs.
    while (!loaded) {
      const int again = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (again >= 0) ::close(again);
      std::this_thread::yield();
    }
  });
  auto content = load_file(fifo);
  loaded = true;
  writer.join();
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->bytes(), text);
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
