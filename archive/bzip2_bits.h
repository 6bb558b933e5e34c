// The bit-level layout of a bzip2 stream that the parallel decoder and the
// parallel encoder need: the stream header ("BZh" and the block-size digit),
// blocks that each begin with a 48-bit magic at any bit offset and carry
// their CRC in the 32 bits behind it, and the end-of-stream marker with the
// combined CRC of all blocks. Bits run from the most significant bit of
// each byte; positions are counted in bits from the first byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bz2bits {

constexpr uint64_t BLOCK_MAGIC = 0x314159265359ull;
constexpr uint64_t END_MAGIC = 0x177245385090ull;
constexpr unsigned MAGIC_BITS = 48;
constexpr unsigned HEADER_BITS = 32;       // "BZh" and the digit
constexpr unsigned END_BITS = 48 + 32;     // the marker and the combined CRC

// Inside a block: the Huffman tables are chosen afresh for every group of
// GROUP_SIZE symbols, from at most MOST_TABLES; the two symbols that code
// runs of zeros after move-to-front.
constexpr int GROUP_SIZE = 50;
constexpr int MOST_TABLES = 6;
constexpr int RUN_A = 0, RUN_B = 1;

// The combined CRC after one more block.
inline uint32_t CombineCrc(uint32_t combined, uint32_t blockCrc) {
  return ((combined << 1) | (combined >> 31)) ^ blockCrc;
}

// `count` bits (at most 57) at bit `bit` of `buf`, as a number.
uint64_t ReadBits(const uint8_t* buf, uint64_t bit, unsigned count);

// Copies `count` bits from bit `srcBit` of `src` to bit `dstBit` of `dst`.
// Bits of dst before dstBit within its byte are kept; the rest of the last
// byte written is cleared. Reads no byte of src beyond the last bit copied.
void CopyBits(uint8_t* dst, uint64_t dstBit, const uint8_t* src, uint64_t srcBit,
              uint64_t count);

// Writes `count` (at most 57) bits of `value` at bit `dstBit`, like CopyBits.
void PutBits(uint8_t* dst, uint64_t dstBit, uint64_t value, unsigned count);

// Finds block and end magics at any bit offset. Two bytes that every
// placement of either magic covers whole are looked up in a table of the
// 16 possible pairs, so a candidate costs one lookup per byte and only rare
// candidates are compared in full.
class MagicScanner {
 public:
  MagicScanner();
  // The first magic starting at a bit in [from, to) of `buf`, whose bytes
  // up to (to + 47) / 8 exist: its position in *at and true, with *isEnd
  // telling which; false when there is none.
  bool find(const uint8_t* buf, uint64_t from, uint64_t to, uint64_t* at, bool* isEnd) const;

 private:
  uint64_t pairs_[65536 / 64];  // bit set of the possible byte pairs
};

}  // namespace bz2bits
