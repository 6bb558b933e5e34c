// The cyclic block sort (see bzip2_block_sort.h). A suffix array orders
// suffixes, not rotations: the two differ where one suffix is a prefix of
// the other, so the comparison of their rotations wraps round. Turned to
// its least rotation, a block that repeats no shorter word is a Lyndon
// word, and for a Lyndon word a shorter suffix that is a prefix of a longer
// one also has the smaller rotation: the suffix order is the rotation
// order. A block that is a word w repeated k times has as rotations those
// of w, each k times, so w alone is sorted and each of its output bytes
// written k times.
#include "archive/writer/bzip2_block_sort.h"

#include <divsufsort.h>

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

// The shortest word whose repetition makes the n bytes at s, by the
// longest border (a prefix that is also a suffix).
int32_t RootLength(const uint8_t* s, int32_t n, int32_t* border) {
  border[0] = 0;
  for (int32_t i = 1; i < n; ++i) {
    int32_t b = border[i - 1];
    while (b > 0 && s[i] != s[b]) b = border[b - 1];
    if (s[i] == s[b]) ++b;
    border[i] = b;
  }
  int32_t period = n - border[n - 1];
  return n % period == 0 ? period : n;
}

}  // namespace

int32_t CyclicBwt(const uint8_t* block, int32_t n, uint8_t* bwt, uint8_t* work, int32_t* index) {
  if (n < 1) return -1;
  int32_t shift = LeastRotation(block, n);
  for (int32_t i = 0; i < n; ++i) work[i] = block[i + shift < n ? i + shift : i + shift - n];
  int32_t root = RootLength(work, n, index);
  if (divsufsort(work, index, root) != 0) return -1;
  // The block's first byte sits at n - shift of the rotated block.
  int32_t first = shift == 0 ? 0 : n - shift;
  first %= root;
  int32_t copies = n / root;
  int32_t origin = -1;
  uint8_t* out = bwt;
  for (int32_t rank = 0; rank < root; ++rank) {
    int32_t at = index[rank];
    if (at == first) origin = rank * copies;
    uint8_t c = work[at == 0 ? root - 1 : at - 1];
    for (int32_t t = 0; t < copies; ++t) *out++ = c;
  }
  return origin;
}

}  // namespace zpwriter
