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

#include <cstring>

namespace zpwriter {
namespace {

// Where the least rotation of the n bytes at s starts: two candidates are
// compared until one loses, and the loser's start moves past the bytes
// compared, none of which can start a smaller rotation.
int32_t LeastRotation(const uint8_t* s, int32_t n) {
  int32_t i = 0, j = 1, k = 0;
  while (i < n && j < n && k < n) {
    int32_t a = i + k, b = j + k;
    if (a >= n) a -= n;
    if (b >= n) b -= n;
    if (s[a] == s[b]) {
      ++k;
      continue;
    }
    if (s[a] > s[b])
      i += k + 1;
    else
      j += k + 1;
    if (i == j) ++j;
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
