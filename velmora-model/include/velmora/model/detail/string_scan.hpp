#pragma once
// Finding the bytes of a JSON string that end a plain run: the quotation
// mark, the reverse solidus and the controls below 0x20. Shared by the
// reader, which stops there, and the writer, which escapes them.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::model::detail {

/// Moves `p` over whole 16-byte blocks that hold no quotation mark, reverse
/// solidus or control, for as long as 16 bytes remain before `end`; stops at
/// the first such byte found in a block. Returns where it stopped: at a byte
/// that ends the run, or with fewer than 16 bytes left (which it has not
/// looked at). `copy`, when not null, receives each block looked at (all 16
/// bytes of it, also of the block where the scan stopped) at the same offset
/// from `copy` as from the `p` given. `high`, when not null, gains a non-zero
/// value when a byte that it moved over (before the stop, if any) is 0x80 or
/// above.
template <class Byte>
inline const Byte* skip_plain_blocks(const Byte* p, const Byte* end, char* copy = nullptr, unsigned* high = nullptr) {
#if defined(__SSE2__)
  const Byte* const start = p;
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (copy) _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + (p - start)), x);
    // A byte is below 0x20 where the unsigned minimum with 0x1F is itself.
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                      _mm_cmpeq_epi8(_mm_min_epu8(x, below), x));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
    if (mask != 0) {
      const int at = __builtin_ctz(mask);
      if (high) *high |= static_cast<unsigned>(_mm_movemask_epi8(x)) & ((1u << at) - 1);
      return p + at;
    }
    if (high) *high |= static_cast<unsigned>(_mm_movemask_epi8(x));
    p += 16;
  }
  return p;
#else
  (void)end;
  (void)copy;
  (void)high;
  return p;
#endif
}

}  // namespace velmora::model::detail
