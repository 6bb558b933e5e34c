// Move-to-front and zero runs (see bzip2_move_to_front.h). A byte equal
// to the one before it is at place zero and leaves the list as it is, so
// only the first byte of each run of equal bytes walks the list; the
// zeros between two of them are the distance. Each step of the walk waits
// for the list the step before left, so the runs' first bytes are cut
// into parts walked side by side, each from the list its start finds (the
// bytes in the order they were last seen before it, then those not seen
// yet in their first order). The list's first 32 places, where most
// bytes are found, stay in two registers.
#include "archive/writer/bzip2_move_to_front.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "archive/bzip2_bits.h"

namespace zpwriter {
namespace {

static_assert(bz2bits::RUN_A == 0 && bz2bits::RUN_B == 1, "the digits are the symbols");

constexpr int PARTS = 4;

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

#if defined(__SSE2__)
// The places up to and including each of the first 32.
struct PlacesUpTo {
  alignas(16) uint8_t mask[32][32];
};
const PlacesUpTo& UpTo() {
  static const PlacesUpTo table = [] {
    PlacesUpTo t;
    for (int p = 0; p < 32; ++p)
      for (int place = 0; place < 32; ++place) t.mask[p][place] = place <= p ? 0xFF : 0;
    return t;
  }();
  return table;
}

inline __m128i Blend(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
#endif

// The move-to-front list.
class List {
 public:
  // The list that the walk finds after the `count` ranks at `seen`: a look
  // back until every byte in use has been found, or the start.
  void start(const uint8_t* seen, size_t count, int inUse) {
    bool found[256] = {};
    int k = 0;
    for (size_t x = count; x-- > 0 && k < inUse;) {
      uint8_t u = seen[x];
      if (!found[u]) {
        found[u] = true;
        list_[k++] = u;
      }
    }
    for (int u = 0; u < inUse; ++u)
      if (!found[u]) list_[k++] = static_cast<uint8_t>(u);
    // Past the bytes in use, a value none of them has: no search stops there.
    for (; k < 256; ++k) list_[k] = 255;
#if defined(__SSE2__)
    a_ = _mm_load_si128(reinterpret_cast<const __m128i*>(list_));
    b_ = _mm_load_si128(reinterpret_cast<const __m128i*>(list_ + 16));
#endif
  }

  // Where u stands; u goes to the front.
  unsigned moveToFront(uint8_t u) {
#if defined(__SSE2__)
    const __m128i key = _mm_set1_epi8(static_cast<char>(u));
    const __m128i front = _mm_cvtsi32_si128(u);
    const __m128i movedA = _mm_or_si128(_mm_slli_si128(a_, 1), front);
    const __m128i movedB = _mm_or_si128(_mm_slli_si128(b_, 1), _mm_srli_si128(a_, 15));
    unsigned hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a_, key))) |
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b_, key))) << 16;
    if (hits != 0) {
      // The places up to u's take the one before them, the rest stay.
      unsigned p = static_cast<unsigned>(__builtin_ctz(hits));
      const uint8_t* upTo = UpTo().mask[p];
      a_ = Blend(_mm_load_si128(reinterpret_cast<const __m128i*>(upTo)), movedA, a_);
      b_ = Blend(_mm_load_si128(reinterpret_cast<const __m128i*>(upTo + 16)), movedB, b_);
      return p;
    }
    // Beyond the first 32 (u is there).
    unsigned p = 32;
    for (;; p += 16) {
      __m128i chunk = _mm_load_si128(reinterpret_cast<const __m128i*>(list_ + p));
      unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, key)));
      if (found != 0) {
        p += static_cast<unsigned>(__builtin_ctz(found));
        break;
      }
    }
    std::memmove(list_ + 33, list_ + 32, p - 32);
    list_[32] = static_cast<uint8_t>(_mm_extract_epi16(b_, 7) >> 8);
    a_ = movedA;
    b_ = movedB;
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
  __m128i a_, b_;  // places 0 to 15 and 16 to 31; list_ holds those from 32 on
#endif
  alignas(16) uint8_t list_[256];
};

}  // namespace

size_t MoveToFrontSymbols(const uint8_t* bwt, size_t n, const uint8_t rank[256], int inUse,
                          int32_t* starts, uint8_t* places, uint16_t* out, uint32_t freq[258]) {
  // The runs' first bytes, as ranks, and where they stand (the block's
  // first byte is one, whatever its place).
  starts[0] = 0;
  places[0] = rank[bwt[0]];
  size_t runs = 1;
  for (size_t j = 1; j < n; ++j) {
    starts[runs] = static_cast<int32_t>(j);
    places[runs] = rank[bwt[j]];
    runs += static_cast<size_t>(bwt[j] != bwt[j - 1]);
  }

  // Their places, in parts side by side; every list is found before any
  // walk overwrites the ranks it looks back on.
  const size_t parts = runs >= 4096 ? PARTS : 1;
  List lists[PARTS];
  size_t from[PARTS + 1];
  for (size_t c = 0; c <= parts; ++c) from[c] = runs / parts * c;
  from[parts] = runs;
  for (size_t c = 0; c < parts; ++c) lists[c].start(places, from[c], inUse);
  size_t k = 0;
  if (parts == PARTS) {
    for (const size_t common = runs / PARTS; k < common; ++k) {
      uint8_t* a = places + from[0] + k;
      uint8_t* b = places + from[1] + k;
      uint8_t* c = places + from[2] + k;
      uint8_t* d = places + from[3] + k;
      *a = static_cast<uint8_t>(lists[0].moveToFront(*a));
      *b = static_cast<uint8_t>(lists[1].moveToFront(*b));
      *c = static_cast<uint8_t>(lists[2].moveToFront(*c));
      *d = static_cast<uint8_t>(lists[3].moveToFront(*d));
    }
  }
  for (size_t c = 0; c < parts; ++c)
    for (size_t x = from[c] + k; x < from[c + 1]; ++x)
      places[x] = static_cast<uint8_t>(lists[c].moveToFront(places[x]));

  // The symbols: every first byte but the block's own is at a place above
  // zero, behind the zeros of the run before it.
  size_t m = 0;
  uint32_t zeros = 0;
  if (places[0] == 0)
    zeros = 1;
  else
    out[m++] = static_cast<uint16_t>(places[0] + 1);
  for (size_t r = 1; r < runs; ++r) {
    m = PutZeros(out, m, zeros + static_cast<uint32_t>(starts[r] - starts[r - 1] - 1));
    zeros = 0;
    out[m++] = static_cast<uint16_t>(places[r] + 1);
  }
  m = PutZeros(out, m, zeros + static_cast<uint32_t>(n - static_cast<size_t>(starts[runs - 1]) - 1));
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
