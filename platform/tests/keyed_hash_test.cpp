#include "velmora/platform/keyed_hash.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "support/colliding_names.hpp"

namespace velmora::platform {
namespace {

// The key 00 01 02 ... 0f.
constexpr HashKey kCountingKey{0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull};

// The bytes 00 01 02 ... up to `length` - 1.
std::string counting_bytes(std::size_t length) {
  std::string bytes;
  for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

TEST(SipHash24, GivesTheAlgorithmsPublishedValues) {
  // A message of one whole word and seven bytes more, and the empty one.
  EXPECT_EQ(sip_hash_24(kCountingKey, counting_bytes(15)), 0xa129ca6149be45e5ull);
  EXPECT_EQ(sip_hash_24(kCountingKey, ""), 0x726fdb47dd0e0e31ull);
}

TEST(SipHash24, DependsOnTheKeyAndOnEveryByte) {
  const std::string bytes = counting_bytes(24);
  const std::uint64_t value = sip_hash_24(kCountingKey, bytes);
  EXPECT_NE(sip_hash_24({kCountingKey.k0 ^ 1, kCountingKey.k1}, bytes), value);
  EXPECT_NE(sip_hash_24({kCountingKey.k0, kCountingKey.k1 ^ (1ull << 63)}, bytes), value);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::string changed = bytes;
    changed[i] ^= 0x80;
    EXPECT_NE(sip_hash_24(kCountingKey, changed), value) << i;
  }
  // A trailing zero byte is not the same text.
  EXPECT_NE(sip_hash_24(kCountingKey, bytes + '\0'), value);
}

TEST(KeyedHash, SpreadsTextsThatTheUnseededHashPutsInOnePlace) {
  const auto names = testing::colliding_names(4096);
  std::set<std::size_t> unseeded;
  std::set<std::uint64_t> keyed;
  for (const std::string& name : names) {
    unseeded.insert(std::hash<std::string_view>()(name));
    keyed.insert(keyed_hash(name));
    EXPECT_EQ(keyed_hash(name), KeyedHash()(name));
  }
  ASSERT_EQ(unseeded.size(), 1u) << "the names no longer collide under the unseeded hash";
  EXPECT_EQ(keyed.size(), names.size());
}

}  // namespace
}  // namespace velmora::platform
