#pragma once
// Texts that the standard library's unseeded string hash maps to one value:
// what a document could use to crowd one place of a hash table that relies
// on that hash. That hash reads 8 bytes at a time into a state, each step
// of which can be undone; so for any first 8 bytes, the 8 bytes after them
// can be chosen to bring the state to one fixed value, and all the 16-byte
// texts made so end with the same hash.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace velmora::testing {

namespace colliding_detail {

constexpr std::uint64_t kMul = 0xc6a4a7935bd1e995ull;
constexpr std::uint64_t kSeed = 0xc70f6907ull;

constexpr std::uint64_t inverse(std::uint64_t odd) {
  std::uint64_t x = odd;  // right in its lowest 3 bits; each step doubles that
  for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
  return x;
}
constexpr std::uint64_t kMulInverse = inverse(kMul);
static_assert(kMul * kMulInverse == 1);

constexpr std::uint64_t shift_mix(std::uint64_t v) { return v ^ (v >> 47); }  // undoes itself
constexpr std::uint64_t mix(std::uint64_t word) { return shift_mix(word * kMul) * kMul; }
constexpr std::uint64_t unmix(std::uint64_t mixed) { return shift_mix(mixed * kMulInverse) * kMulInverse; }
static_assert(unmix(mix(0x0123456789abcdefull)) == 0x0123456789abcdefull);

inline void put_word(std::string& text, std::uint64_t word) {
  char bytes[8];
  std::memcpy(bytes, &word, 8);  // the hash reads words in the machine's order
  text.append(bytes, 8);
}

}  // namespace colliding_detail

/// `count` distinct 16-byte texts with one value of std::hash<std::string>
/// (and of std::hash<std::string_view>), each beginning with `prefix_word`
/// plus its number. Tests check the collision before relying on it.
inline std::vector<std::string> colliding_names(std::size_t count, std::uint64_t prefix_word = 0) {
  using namespace colliding_detail;
  const std::uint64_t start = kSeed ^ (16 * kMul);
  const std::uint64_t target = 0x5eed5eed5eed5eedull;  // the state after both words
  std::vector<std::string> names;
  names.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t first = prefix_word + i;
    const std::uint64_t after_first = (start ^ mix(first)) * kMul;
    // (after_first ^ mix(second)) * kMul == target
    const std::uint64_t second = unmix((target * kMulInverse) ^ after_first);
    std::string name;
    put_word(name, first);
    put_word(name, second);
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace velmora::testing
