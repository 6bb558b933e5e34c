// The cyclic block sort (see bzip2_block_sort.h). A suffix array orders
// suffixes, not rotations: the two differ where one suffix is a prefix of
// the other, so the comparison of their rotations wraps round. Turned to
// its least rotation R, the block has no such pair out of order: where the
// suffix at j is a prefix of the one at i, the rotations go on with R
// itself at j and with another rotation of R at i, which R does not
// exceed; and were the two equal for the rest, the rotations at i and j
// would be equal. Equal rotations (a block that repeats a shorter word)
// end in the same byte, so their order changes nothing.
#include "archive/writer/bzip2_block_sort.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>

namespace zpwriter {
namespace {

// How many of the `most` bytes at a and b agree, eight at a time.
size_t CommonPrefix(const uint8_t* a, const uint8_t* b, size_t most) {
  size_t k = 0;
  for (; k + 8 <= most; k += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    if (x != y) break;
  }
  while (k < most && a[k] == b[k]) ++k;
  return k;
}

// Where the least rotation of the n bytes at s starts (the first such
// place when the block repeats a word): two candidates are compared until
// one loses, and the loser's start moves past the bytes compared, none of
// which can start a smaller rotation. Only a place of the block's least
// byte can start it, so a candidate moves on to the next of those at once.
int32_t LeastRotation(const uint8_t* s, int32_t n) {
  uint8_t least = 255;
  for (int32_t x = 0; x < n; ++x) least = std::min(least, s[x]);
  auto nextLeast = [&](int32_t from) -> int32_t {
    if (from >= n) return n;
    const void* at = std::memchr(s + from, least, static_cast<size_t>(n - from));
    return at == nullptr ? n : static_cast<int32_t>(static_cast<const uint8_t*>(at) - s);
  };
  int32_t i = nextLeast(0), j = nextLeast(i + 1), k = 0;
  while (i < n && j < n && k < n) {
    int32_t a = i + k, b = j + k;
    if (a >= n) a -= n;
    if (b >= n) b -= n;
    // Up to where one of the two, or the comparison, wraps round.
    int32_t span = std::min(std::min(n - a, n - b), n - k);
    int32_t same = static_cast<int32_t>(CommonPrefix(s + a, s + b, static_cast<size_t>(span)));
    k += same;
    if (same == span) continue;
    if (s[a + same] > s[b + same])
      i = nextLeast(i + k + 1);
    else
      j = nextLeast(j + k + 1);
    if (i == j) j = nextLeast(j + 1);
    k = 0;
  }
  return i < j ? i : j;
}

}  // namespace

int32_t CyclicBwt(const uint8_t* block, int32_t n, uint8_t* bwt, uint8_t* work, int32_t* index) {
  if (n < 1) return -1;
  int32_t shift = LeastRotation(block, n);
  std::memcpy(work, block + shift, static_cast<size_t>(n - shift));
  std::memcpy(work + (n - shift), block, static_cast<size_t>(shift));
  if (divsufsort(work, index, n) != 0) return -1;
  // The block's first byte sits at n - shift of the rotated block.
  const int32_t first = shift == 0 ? 0 : n - shift;
  int32_t origin = -1;
  for (int32_t rank = 0; rank < n; ++rank) {
    int32_t at = index[rank];
    if (at == first) origin = rank;
    bwt[rank] = work[at == 0 ? n - 1 : at - 1];
  }
  return origin;
}

}  // namespace zpwriter
