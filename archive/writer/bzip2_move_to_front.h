// The move-to-front step of the bzip2 encoder with the coding of its zero
// runs: the block's transform becomes the symbols its Huffman tables code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zpwriter {

// Writes the symbols of the `n` (>= 1) bytes at `bwt` to `out`: each
// byte's place p in the move-to-front list of the bytes in use (`rank`
// numbers those 0 to inUse - 1 in byte order, the list's first order) as
// p + 1, a run of zeros as its length in bijective base two (RUNA one,
// RUNB two, lowest digit first), and the end of block (inUse + 1) last.
// Counts them in `freq` (258 entries) and returns how many there are.
// `out` holds n + 3 symbols; `starts` and `places` are scratch of n each.
size_t MoveToFrontSymbols(const uint8_t* bwt, size_t n, const uint8_t rank[256], int inUse,
                          int32_t* starts, uint8_t* places, uint16_t* out, uint32_t freq[258]);

}  // namespace zpwriter
