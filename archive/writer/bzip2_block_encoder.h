// A bzip2 encoder of one block, written as a stream of its own (header,
// the block, the end marker): the run-length step, the cyclic block sort
// (bzip2_block_sort.h), move-to-front with the coding of zero runs, and up
// to six Huffman tables chosen per 50 symbols. Its memory is kept from one
// block to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zpwriter {

class Bzip2BlockEncoder {
 public:
  enum class Result { ENCODED, BAD_LEVEL, TOO_LONG, NO_MEMORY };

  // Compresses the `size` bytes at `data` at `level` (1-9) into *out as a
  // standard stream of one block (of none when size is 0). TOO_LONG when
  // the data do not fit in one block of that level (see BlockInput).
  Result encode(const uint8_t* data, size_t size, int level, std::vector<uint8_t>* out);

 private:
  bool reserve(size_t blockBytes);
  size_t runLength(const uint8_t* data, size_t size, size_t room, bool used[256]);
  size_t writeStream(uint32_t crc, int32_t origin, size_t nMtf, int alphabet, const bool used[256],
                     const uint32_t freq[258], int level, uint8_t* out);

  size_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> block_;    // after the run-length step, then its transform
  std::unique_ptr<uint8_t[]> work_;     // the block's least rotation
  std::unique_ptr<int32_t[]> index_;    // the suffix array
  std::unique_ptr<uint16_t[]> mtf_;     // the symbols to code, end of block last
  std::unique_ptr<uint8_t[]> selector_;
  std::unique_ptr<uint8_t[]> stream_;   // the stream as it is written, then copied exactly
};

}  // namespace zpwriter
