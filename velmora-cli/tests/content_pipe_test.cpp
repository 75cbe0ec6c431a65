// Pulled content passes through a ring of blocks to a hasher and a writer:
// whatever the sizes of the pieces, the file holds the bytes in order and
// the hash is theirs.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "commands/content_pipe.hpp"
#include "program_runner.hpp"
#include "velmora/registry/registry_folder.hpp"

namespace velmora::cli {
namespace {

TEST(ContentPipe, KeepsTheOrderAndHashOfPiecesOfAnySize) {
  std::mt19937 random(7);
  std::string content(9 * 1024 * 1024 + 12345, '\0');
  for (char& c : content) c = static_cast<char>(random());
  const testing::ScratchDir dir;
  const std::filesystem::path path = std::filesystem::path(dir.path()) / "pulled.bin";
  for (const bool hashed : {true, false}) {
    auto target = PullTarget::file(path);
    ASSERT_TRUE(target);
    const auto digest = signing::parse_digest("sha256:" + registry::content_hash(content));
    ASSERT_TRUE(digest);
    ContentPipe pipe(*target, hashed ? std::optional(signing::DigestStream(*digest)) : std::nullopt);
    for (std::size_t at = 0; at < content.size();) {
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
    auto target = PullTarget::file(path);
    ASSERT_TRUE(target);
    ContentPipe pipe(*target, std::nullopt);
    ASSERT_TRUE(pipe.take(std::string(3 * 1024 * 1024, 'x')));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace velmora::cli
