// The block sort of the bzip2 encoder: the Burrows-Wheeler transform of a
// block over its cyclic rotations, by a suffix sort that long repeats do
// not slow down.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zpwriter {

// Writes the last column of the sorted rotations of the `n` (>= 1) bytes
// at `block` to `bwt` and returns the row of the rotation that starts at
// the block's first byte (bzip2's origPtr); -1 when the sort finds no memory.
// `work` holds n bytes and `index` n entries of scratch; `bwt` may be
// `block`.
int32_t CyclicBwt(const uint8_t* block, int32_t n, uint8_t* bwt, uint8_t* work, int32_t* index);

}  // namespace zpwriter
