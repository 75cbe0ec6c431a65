#include "velmora/platform/keyed_hash.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace velmora::platform {
namespace {

std::uint64_t load_little_endian(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The four words of SipHash's state.
struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
  void take(std::uint64_t word, int rounds_per_word) {
    v3 ^= word;
    rounds(rounds_per_word);
    v0 ^= word;
  }
};

template <int kWordRounds, int kFinalRounds>
std::uint64_t sip_hash(const HashKey& key, std::string_view bytes) {
  SipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
             key.k1 ^ 0x7465646279746573ull};
  const char* p = bytes.data();
  const std::size_t whole = bytes.size() / 8;
  for (std::size_t i = 0; i < whole; ++i, p += 8) s.take(load_little_endian(p), kWordRounds);
  // The last word: the bytes left over, little-endian, and the length's
  // low byte on top.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size()) << 56;
  for (std::size_t i = 0; i < bytes.size() % 8; ++i) last |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  s.take(last, kWordRounds);
  s.v2 ^= 0xff;
  s.rounds(kFinalRounds);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// 16 bytes from the system's random source. Where it cannot give them (a
// kernel without the call), the clock, the process id and the place of
// this program's code and stack in memory stand in: still nothing that a
// document can know beforehand.
HashKey draw_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got == sizeof bytes) {
    return {load_little_endian(reinterpret_cast<const char*>(bytes)),
            load_little_endian(reinterpret_cast<const char*>(bytes) + 8)};
  }
  const HashKey mixed{static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          reinterpret_cast<std::uintptr_t>(&got),
                      static_cast<std::uint64_t>(getpid()) ^ reinterpret_cast<std::uintptr_t>(&draw_key)};
  return {sip_hash<2, 4>(mixed, "k0"), sip_hash<2, 4>(mixed, "k1")};
}

}  // namespace

std::uint64_t sip_hash_24(const HashKey& key, std::string_view bytes) { return sip_hash<2, 4>(key, bytes); }

std::uint64_t keyed_hash(std::string_view bytes) {
  static const HashKey key = draw_key();
  return sip_hash<2, 4>(key, bytes);
}

}  // namespace velmora::platform
