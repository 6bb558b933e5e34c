// Move-to-front and zero runs (see bzip2_move_to_front.h). A byte equal
// to the one before it is at place zero and leaves the list as it is, so
// only the first byte of each run of equal bytes walks the list: those
// are found sixteen bytes at a time, and the zeros between them are the
// run's length. The list's first sixteen places, where most bytes are
// found, stay in one register.
#include "archive/writer/bzip2_move_to_front.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "archive/bzip2_bits.h"

namespace zpwriter {
namespace {

static_assert(bz2bits::RUN_A == 0 && bz2bits::RUN_B == 1, "the digits are the symbols");

// The digits of a run of z zeros are the bits of z + 1 below its top bit.
// Runs up to six (two digits) go without a branch: both digits are
// written and the count of those that stand moves on.
inline size_t PutZeros(uint16_t* out, size_t m, uint32_t zeros) {
  uint32_t v = zeros + 1;
  if (v >= 8) {
    for (; v > 1; v >>= 1) out[m++] = static_cast<uint16_t>(v & 1);
    return m;
  }
  out[m] = static_cast<uint16_t>(v & 1);
  out[m + 1] = static_cast<uint16_t>((v >> 1) & 1);
  return m + static_cast<size_t>(v >= 2) + static_cast<size_t>(v >= 4);
}

// The move-to-front list: its first sixteen places in a register where
// there is one.
class List {
 public:
  explicit List(int inUse) {
    for (int k = 0; k < 256; ++k) list_[k] = k < inUse ? static_cast<uint8_t>(k) : 255;
#if defined(__SSE2__)
    head_ = _mm_load_si128(reinterpret_cast<const __m128i*>(list_));
    for (int p = 0; p < 16; ++p)
      for (int lane = 0; lane < 16; ++lane) upTo_[p][lane] = lane <= p ? 0xFF : 0;
#endif
  }

  // Where u stands; u goes to the front.
  unsigned moveToFront(uint8_t u) {
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi8(static_cast<char>(u));
    const __m128i front = _mm_cvtsi32_si128(u);
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(head_, key)));
    if (hits != 0) {
      unsigned p = static_cast<unsigned>(__builtin_ctz(hits));
      __m128i moved = _mm_or_si128(_mm_slli_si128(head_, 1), front);
      __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(upTo_[p]));
      head_ = _mm_or_si128(_mm_andnot_si128(lanes, head_), _mm_and_si128(lanes, moved));
      return p;
    }
    // Beyond the first sixteen (u is there; the places past the bytes in
    // use hold a value none of them has).
    unsigned p = 16;
    for (;; p += 16) {
      __m128i chunk = _mm_load_si128(reinterpret_cast<const __m128i*>(list_ + p));
      unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, key)));
      if (found != 0) {
        p += static_cast<unsigned>(__builtin_ctz(found));
        break;
      }
    }
    std::memmove(list_ + 17, list_ + 16, p - 16);
    list_[16] = static_cast<uint8_t>(_mm_extract_epi16(head_, 7) >> 8);
    head_ = _mm_or_si128(_mm_slli_si128(head_, 1), front);
    return p;
#else
    unsigned p = 0;
    while (list_[p] != u) ++p;
    std::memmove(list_ + 1, list_, p);
    list_[0] = u;
    return p;
#endif
  }

 private:
#if defined(__SSE2__)
  __m128i head_;
  alignas(16) uint8_t upTo_[16][16];  // the lanes up to and including each place
#endif
  alignas(16) uint8_t list_[256];  // with a register, from place 16 on
};

}  // namespace

size_t MoveToFrontSymbols(const uint8_t* bwt, size_t n, const uint8_t rank[256], int inUse,
                          uint16_t* out, uint32_t freq[258]) {
  List list(inUse);
  size_t m = 0;
  // Zeros not written yet: the first byte may be at place zero itself.
  uint32_t zeros = 0;
  unsigned first = list.moveToFront(rank[bwt[0]]);
  if (first == 0)
    zeros = 1;
  else
    out[m++] = static_cast<uint16_t>(first + 1);
  size_t last = 0;  // the start of the run in progress
  auto runStarts = [&](size_t j) {
    m = PutZeros(out, m, zeros + static_cast<uint32_t>(j - last - 1));
    zeros = 0;
    out[m++] = static_cast<uint16_t>(list.moveToFront(rank[bwt[j]]) + 1);
    last = j;
  };
  size_t j = 1;
#if defined(__SSE2__)
  for (; j + 16 <= n; j += 16) {
    __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bwt + j));
    __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bwt + j - 1));
    unsigned starts = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before))) & 0xFFFF;
    for (; starts != 0; starts &= starts - 1) runStarts(j + static_cast<size_t>(__builtin_ctz(starts)));
  }
#endif
  for (; j < n; ++j)
    if (bwt[j] != bwt[j - 1]) runStarts(j);
  m = PutZeros(out, m, zeros + static_cast<uint32_t>(n - last - 1));
  out[m++] = static_cast<uint16_t>(inUse + 1);
  // Four tables of counts, so that equal symbols in a row do not wait for
  // each other's count.
  uint32_t counts[4][258] = {};
  size_t i = 0;
  for (; i + 4 <= m; i += 4) {
    ++counts[0][out[i]];
    ++counts[1][out[i + 1]];
    ++counts[2][out[i + 2]];
    ++counts[3][out[i + 3]];
  }
  for (; i < m; ++i) ++counts[0][out[i]];
  for (int s = 0; s < 258; ++s) freq[s] = counts[0][s] + counts[1][s] + counts[2][s] + counts[3][s];
  return m;
}

}  // namespace zpwriter
