// Huffman code lengths for the bzip2 encoder's coding tables.
#pragma once

#include <cstdint>

namespace zpwriter {

// Lengths of at most `maxLength` bits of an optimal complete prefix code
// for the `count` (2-258) symbols of `freq` (a zero counts as one; where
// the optimal code is deeper, the counts are halved until it fits).
void HuffmanLengths(const uint32_t* freq, int count, int maxLength, uint8_t* lengths);

// The canonical codes of those lengths, as every bzip2 decoder assigns
// them: shorter codes first, and by symbol within one length.
void CanonicalCodes(const uint8_t* lengths, int count, uint32_t* codes);

}  // namespace zpwriter
