// Where runs of four equal bytes start, 64 places at a time: what bzip2's
// run-length step turns into a count, found for the block cut and for the
// step itself.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zpwriter {

// How many places FoursAt looks at.
constexpr size_t FOURS_STRETCH = 64;

// Bit j set where four equal bytes start at p + j, for j below 64 (reads
// 67 bytes).
inline uint64_t FoursAt(const uint8_t* p) {
  uint64_t mask = 0;
#if defined(__SSE2__)
  for (int c = 0; c < 4; ++c) {
    const uint8_t* q = p + 16 * c;
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 2));
    __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 3));
    __m128i four = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, d)), _mm_cmpeq_epi8(d, e));
    mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(four))) << (16 * c);
  }
#else
  for (size_t j = 0; j < FOURS_STRETCH; ++j)
    mask |= static_cast<uint64_t>(p[j] == p[j + 1] && p[j + 1] == p[j + 2] && p[j + 2] == p[j + 3]) << j;
#endif
  return mask;
}

}  // namespace zpwriter
