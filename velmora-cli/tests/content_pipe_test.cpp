// Pulled content passes through a ring of blocks to a hasher and a writer:
// whatever the sizes of the pieces, the file holds the bytes in order and
// the hash is theirs; a thread that the system refuses ends the pull with
// an error.

#include "commands/content_pipe.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <system_error>

#include "program_runner.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::cli {
namespace {

// Drives ContentPipe over a PullTarget file in the order start, take, close, and then finish on
// the target, with an optional DigestStream that decides what matches() reports. The first test
// sends a little over 9 MiB of random bytes, with and without a hash, in random pieces of under 3
// MiB, then checks the file byte for byte. The second drops pipe and target after a take with no
// close or finish and expects the scratch folder to stay empty. The third injects a thread starter
// that refuses after a set number of starts and expects start to fail with the system's message.
TEST(ContentPipe, KeepsTheOrderAndHashOfPiecesOfAnySize) {
  std::mt19937 random(7);
  std::string content(9 * 1024 * 1024 + 12345, '\0');
  for (char& c : content) c = static_cast<char>(random());
  const testing::ScratchDir dir;
  const std::filesystem::path path = std::filesystem::path(dir.path()) / "pulled.bin";
  for (const bool hashed : {true, false}) {
    auto target = PullTarget::file({path, true}, std::filesystem::path(dir.path()) / "registry");
    ASSERT_TRUE(target);
    // The digest is computed from this same content, so matches() must be true whenever a hash is
    // given and false when none is.
    const auto digest = signing::parse_digest("sha256:" + registry::content_hash(content).value());
    ASSERT_TRUE(digest);
    auto started = ContentPipe::start(
        *target, hashed ? std::optional(signing::DigestStream::start(*digest).value()) : std::nullopt);
    ASSERT_TRUE(started);
    ContentPipe& pipe = **started;
    for (std::size_t at = 0; at < content.size();) {
      // A piece can be zero bytes when random() is a multiple of 3 MiB, and the last piece is cut
      // to what remains.
      const std::size_t piece = std::min<std::size_t>(random() % (3 * 1024 * 1024), content.size() - at);
      ASSERT_TRUE(pipe.take(std::string_view(content).substr(at, piece)));
      at += piece;
    }
    ASSERT_TRUE(pipe.close());
    EXPECT_EQ(pipe.matches(), hashed);
    ASSERT_TRUE(target->finish());
    EXPECT_TRUE(testing::read_file(path.string()) == content);
  }
}

TEST(ContentPipe, ContentLeftUnfinishedLeavesNoFile) {
  const testing::ScratchDir dir;
  const std::filesystem::path path = std::filesystem::path(dir.path()) / "pulled.bin";
  {
    auto target = PullTarget::file({path, true}, std::filesystem::path(dir.path()) / "registry");
    ASSERT_TRUE(target);
    auto pipe = ContentPipe::start(*target, std::nullopt);
    ASSERT_TRUE(pipe);
    ASSERT_TRUE((*pipe)->take(std::string(3 * 1024 * 1024, 'x')));
  }
  // The pipe and target were dropped unfinished, and nothing of the pulled file may remain in the
  // scratch folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ContentPipe, AThreadTheSystemRefusesIsAnError) {
  const testing::ScratchDir dir;
  const std::filesystem::path path = std::filesystem::path(dir.path()) / "pulled.bin";
  const auto digest = signing::parse_digest("sha256:" + registry::content_hash("").value());
  ASSERT_TRUE(digest);
  // With a hash the hasher starts first, then the writer.
  struct Case {
    bool hashed;
    std::size_t allowed;  // threads started before the system refuses
  };
  // With a hash and 0 allowed the hasher is refused; with 1 allowed the hasher starts and the
  // writer is refused; without a hash the writer is refused at once.
  for (const Case c : {Case{true, 0}, Case{true, 1}, Case{false, 0}}) {
    SCOPED_TRACE(::testing::Message() << (c.hashed ? "hashed, " : "") << c.allowed << " allowed");
    auto target = PullTarget::file({path, true}, std::filesystem::path(dir.path()) / "registry");
    ASSERT_TRUE(target);
    auto starts = std::make_shared<std::size_t>(0);
    // A shared counter counts every attempt; once `allowed` starts have happened, the next attempt
    // throws the same system_error that std::thread raises when the system is out of resources.
    const auto refusing = [starts, allowed = c.allowed](std::function<void()> body) {
      if ((*starts)++ >= allowed)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    };
    auto pipe = ContentPipe::start(
        *target, c.hashed ? std::optional(signing::DigestStream::start(*digest).value()) : std::nullopt, refusing);
    ASSERT_FALSE(pipe);
    // The text joins a fixed prefix with the system's message for the error code.
    EXPECT_EQ(CliError(pipe.error()).text(), "cannot start a thread: Resource temporarily unavailable");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace velmora::cli
