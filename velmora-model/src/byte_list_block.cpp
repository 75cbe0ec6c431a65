// The byte-list fast path: a run of elements read one after another from a
// window without any of the general steps, and, where they stand one per
// line, a block of 64 bytes at a time. In a block the bytes are sorted into
// digits, commas and whitespace by a few vector compares, the grammar of the
// block is checked on the resulting bit masks, and each element is read from
// the three bytes before its comma through one table lookup, with no chain
// of dependent loads from one element to the next.

#include "byte_list_block.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <string_view>

#include "velmora/model/detail/byte_list_scan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELMORA_BYTE_BLOCK_AVX2 1
#endif

namespace velmora::model::detail {
namespace {

/// One bit per byte of the block, byte k at bit k.
struct Classes {
  std::uint64_t digit;
  std::uint64_t comma;
  std::uint64_t space;  // JSON whitespace
};

// The low five bits of the bytes that may stand in an element's three bytes
// before its comma (digits, whitespace, commas) are all different; one
// multiplication folds the three into an index that tells all of their
// combinations apart (checked below).
inline constexpr std::uint32_t kFiveBits = 0x1F1F1F;
inline constexpr std::uint16_t kNoElement = 0xFFFF;

constexpr std::uint32_t element_index(std::uint32_t three_bytes) {
  return (((three_bytes & kFiveBits) * 69u) >> 6) & 0x7FFF;
}

consteval bool element_index_tells_apart() {
  constexpr char kBytes[] = " \t\n\r,0123456789";
  std::array<bool, 1u << 15> used{};
  for (const char a : std::string_view(kBytes))
    for (const char b : std::string_view(kBytes))
      for (const char c : std::string_view(kBytes)) {
        const std::uint32_t i = element_index(std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
                                              std::uint32_t(std::uint8_t(c)) << 16);
        if (used[i]) return false;
        used[i] = true;
      }
  return true;
}
static_assert(element_index_tells_apart());

/// By the three bytes before a comma: the value of the element they end
/// with, written with one to three digits, no leading zero, spaces before
/// it; else kNoElement.
inline constexpr auto kElementValues = [] {
  std::array<std::uint16_t, 1u << 15> table{};
  for (auto& v : table) v = kNoElement;
  for (std::uint32_t v = 0; v < 256; ++v) {
    const std::uint32_t c0 = v >= 100 ? '0' + v / 100 : ' ';
    const std::uint32_t c1 = v >= 10 ? '0' + v / 10 % 10 : ' ';
    const std::uint32_t c2 = '0' + v % 10;
    table[element_index(c0 | c1 << 8 | c2 << 16)] = static_cast<std::uint16_t>(v);
  }
  return table;
}();

#if defined(VELMORA_BYTE_BLOCK_AVX2)
[[gnu::target("avx2")]] inline Classes classify_avx2(const std::uint8_t* q) {
  const __m256i zero_char = _mm256_set1_epi8('0');
  const __m256i nine = _mm256_set1_epi8(9);
  // By the low half of a byte, the one whitespace byte with that low half,
  // else zero: a byte whose low half is not zero never equals zero, and a
  // byte with its top bit set looks up zero, which it never equals either.
  const __m256i spaces = _mm256_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0,  //
                                          ' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', 0, 0, '\r', 0, 0);
  Classes c{0, 0, 0};
  for (unsigned k = 0; k < kByteBlock / 32; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32 * k));
    const __m256i from_zero = _mm256_sub_epi8(v, zero_char);
    const __m256i digit = _mm256_cmpeq_epi8(_mm256_min_epu8(from_zero, nine), from_zero);
    const __m256i comma = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(','));
    const __m256i space = _mm256_cmpeq_epi8(v, _mm256_shuffle_epi8(spaces, v));
    const unsigned shift = 32 * k;
    c.digit |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(digit))} << shift;
    c.comma |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(comma))} << shift;
    c.space |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(space))} << shift;
  }
  return c;
}
#endif

[[gnu::always_inline]] inline Classes classify_portable(const std::uint8_t* q) {
  Classes c{0, 0, 0};
#if defined(__SSE2__)
  const __m128i zero_char = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  for (unsigned k = 0; k < kByteBlock / 16; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * k));
    const __m128i from_zero = _mm_sub_epi8(v, zero_char);
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(from_zero, nine), from_zero);
    const __m128i comma = _mm_cmpeq_epi8(v, _mm_set1_epi8(','));
    const __m128i space =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
    const unsigned shift = 16 * k;
    c.digit |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(digit))} << shift;
    c.comma |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(comma))} << shift;
    c.space |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(space))} << shift;
  }
#else
  for (unsigned k = 0; k < kByteBlock; ++k) {
    const std::uint8_t b = q[k];
    const std::uint64_t bit = std::uint64_t{1} << k;
    if (static_cast<unsigned>(b) - '0' <= 9u) c.digit |= bit;
    if (b == ',') c.comma |= bit;
    if (b == ' ' || b == '\n' || b == '\r' || b == '\t') c.space |= bit;
  }
#endif
  return c;
}

// Reads the element that ends before each comma of `commas` (bit k: the byte
// at base + k), from the three bytes before it, into `out`. Their count, or
// zero where any of them is not an element of that form, or where there are
// more commas than a block can hold elements (nothing is written then).
[[gnu::always_inline]] inline std::uint32_t read_elements(const std::uint8_t* base, std::uint64_t commas,
                                                          std::uint8_t* out) {
  if (std::popcount(commas) > static_cast<int>(kByteBlockMaxElements)) return 0;
  std::uint32_t any = 0;
  std::uint32_t count = 0;
  while (commas != 0) {
    const unsigned at = static_cast<unsigned>(std::countr_zero(commas));
    commas &= commas - 1;
    std::uint32_t x;
    std::memcpy(&x, base + at - 3, 4);
    const std::uint32_t v = kElementValues[element_index(x)];
    any |= v;
    out[count++] = static_cast<std::uint8_t>(v);
  }
  return any > 255 ? 0 : count;
}

// The step over classes `c` of the block at `q`.
[[gnu::always_inline]] inline ByteBlockStep scan(const std::uint8_t* q, const Classes& c, std::uint8_t* out) {
  // The bytes before the first one of no class of the grammar.
  const std::uint64_t other = ~(c.digit | c.comma | c.space);
  const std::uint64_t plain = other == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << std::countr_zero(other)) - 1;
  // The first comma ends the element before the block; each later one ends
  // an element whose three bytes before it lie in the block.
  std::uint64_t commas = c.comma & plain;
  if (commas == 0) return {};
  const std::uint64_t first_comma = commas & (0 - commas);
  commas ^= first_comma;
  if (commas == 0 || (commas & 0b111) != 0) return {};
  const unsigned last = 63u - static_cast<unsigned>(std::countl_zero(commas));
  // Up to the last comma, digits only in the three bytes before a comma.
  const std::uint64_t before_commas = (commas >> 1) | (commas >> 2) | (commas >> 3);
  const std::uint64_t taken = (std::uint64_t{2} << last) - 1;
  if ((c.digit & taken & ~before_commas) != 0) return {};
  const std::uint32_t count = read_elements(q, commas, out);
  if (count == 0) return {};
  return {last, count};
}

// Steps for as long as they read and there are `end - q` readable bytes and
// room for a step's elements in `room`.
template <class Classify>
[[gnu::always_inline]] inline ByteBlockStep scan_blocks(const std::uint8_t* q, const std::uint8_t* end,
                                                        std::uint8_t* out, std::size_t room, Classify classify) {
  ByteBlockStep all;
  while (end - q >= static_cast<std::ptrdiff_t>(kByteBlockReadable) && room - all.count >= kByteBlockMaxElements) {
    const ByteBlockStep step = scan(q, classify(q), out + all.count);
    if (step.count == 0) break;
    q += step.consumed;
    all.consumed += step.consumed;
    all.count += step.count;
  }
  return all;
}

#if defined(VELMORA_BYTE_BLOCK_AVX2)
// The classification is inlined once the loop stands in this function.
[[gnu::target("avx2")]] ByteBlockStep scan_blocks_avx2(const std::uint8_t* q, const std::uint8_t* end,
                                                       std::uint8_t* out, std::size_t room) {
  return scan_blocks(
      q, end, out, room, [](const std::uint8_t* at) __attribute__((target("avx2"))) { return classify_avx2(at); });
}
#endif

ByteBlockStep scan_blocks_portable(const std::uint8_t* q, const std::uint8_t* end, std::uint8_t* out,
                                   std::size_t room) {
  return scan_blocks(q, end, out, room, classify_portable);
}

using BlockScan = ByteBlockStep (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t);

BlockScan scan_of(ByteBlockKernel kernel) {
#if defined(VELMORA_BYTE_BLOCK_AVX2)
  if (kernel == ByteBlockKernel::Avx2) return scan_blocks_avx2;
#endif
  (void)kernel;
  return scan_blocks_portable;
}

// The kernel for this processor, found on the first read: also right when a
// constructor of a static object reads a byte list.
BlockScan chosen_scan() {
  static const BlockScan chosen = scan_of(byte_block_kernels().back());
  return chosen;
}

// The kernel that force_byte_block_kernel set, if any.
constinit std::atomic<BlockScan> forced_scan{nullptr};

}  // namespace

std::vector<ByteBlockKernel> byte_block_kernels() {
  std::vector<ByteBlockKernel> kernels = {ByteBlockKernel::Portable};
#if defined(VELMORA_BYTE_BLOCK_AVX2)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) kernels.push_back(ByteBlockKernel::Avx2);
#endif
  return kernels;
}

void force_byte_block_kernel(std::optional<ByteBlockKernel> kernel) {
  forced_scan.store(kernel ? scan_of(*kernel) : nullptr, std::memory_order_relaxed);
}

ByteBlockStep scan_byte_blocks(ByteBlockKernel kernel, const std::uint8_t* q, const std::uint8_t* end,
                               std::uint8_t* out, std::size_t room) {
  return scan_of(kernel)(q, end, out, room);
}

const std::uint8_t* scan_byte_run(const std::uint8_t* p, const std::uint8_t* end, std::vector<std::uint8_t>& out,
                                  bool& first) {
  const BlockScan forced = forced_scan.load(std::memory_order_relaxed);
  const BlockScan block_scan = forced != nullptr ? forced : chosen_scan();
  const std::uint8_t* q = p;
  // The separator met before the last element (comma and whitespace),
  // when it was at most 16 bytes: the next one is most likely the same
  // and is then matched as two words.
  static_assert(std::endian::native == std::endian::little, "the separator words are matched in little-endian order");
  std::uint64_t sep[2] = {0, 0};
  std::uint64_t mask[2] = {0, 0};
  std::size_t sep_length = 0;
  // Gathered here and appended in blocks.
  std::uint8_t block[512];
  std::size_t in_block = 0;
  // Elements to read one at a time before the block step is tried again.
  unsigned block_after = 0;
  for (;;) {
    if (in_block + kByteBlockMaxElements > sizeof block) {
      out.insert(out.end(), block, block + in_block);
      in_block = 0;
    }
    // Many elements at once where they stand one per line; one at a time
    // below for the first, at a list's end, and for a while after the
    // block step found anything else.
    if (block_after == 0 && !first) {
      const ByteBlockStep step = block_scan(q, end, block + in_block, sizeof block - in_block);
      q += step.consumed;
      in_block += step.count;
      // Stopped for want of room: the buffer is emptied first.
      if (sizeof block - in_block < kByteBlockMaxElements) continue;
      block_after = 16;
    }
    if (block_after != 0) --block_after;
    // Room for whitespace, a comma and a literal: anything longer stops the scan.
    if (end - q < 24) break;
    const std::uint8_t* r = q;
    std::uint64_t w[2];
    std::memcpy(w, q, 16);
    if (sep_length != 0 && ((w[0] ^ sep[0]) & mask[0]) == 0 && ((w[1] ^ sep[1]) & mask[1]) == 0) {
      r += sep_length;
    } else {
      int spaces = 0;
      while ((*r == ' ' || *r == '\n' || *r == '\r' || *r == '\t') && spaces < 16) {
        ++r;
        ++spaces;
      }
      if (!first) {
        if (*r != ',') break;
        ++r;
        while ((*r == ' ' || *r == '\n' || *r == '\r' || *r == '\t') && spaces < 16) {
          ++r;
          ++spaces;
        }
        sep_length = static_cast<std::size_t>(r - q);
        if (sep_length > 16) {
          sep_length = 0;
        } else {
          for (std::size_t k = 0; k < 2; ++k) {
            const std::size_t n = std::min<std::size_t>(8, sep_length > 8 * k ? sep_length - 8 * k : 0);
            mask[k] = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
            sep[k] = w[k] & mask[k];
          }
        }
      }
    }
    // One to three digits, counted without branches: the lengths of
    // random bytes' numbers cannot be predicted.
    const unsigned d0 = static_cast<unsigned>(r[0]) - '0';
    const unsigned d1 = static_cast<unsigned>(r[1]) - '0';
    const unsigned d2 = static_cast<unsigned>(r[2]) - '0';
    if (d0 > 9) break;
    const unsigned two = d1 <= 9 ? 1u : 0u;
    const unsigned three = two & (d2 <= 9 ? 1u : 0u);
    const unsigned n = 1 + two + three;
    const unsigned v = three ? d0 * 100 + d1 * 10 + d2 : two ? d0 * 10 + d1 : d0;
    const std::uint8_t after = r[n];
    // Leave to the general reader: a leading zero, a fourth digit, a
    // fraction or exponent, a value above 255.
    if ((d0 == 0 && two) || v > 255 || static_cast<unsigned>(after) - '0' <= 9u || after == '.' || after == 'e' ||
        after == 'E') {
      break;
    }
    block[in_block++] = static_cast<std::uint8_t>(v);
    q = r + n;
    first = false;
  }
  out.insert(out.end(), block, block + in_block);
  return q;
}

}  // namespace velmora::model::detail
