// The writer's parallel bzip2 encoder: the data are cut into pieces that
// each fill exactly one block, the pieces are compressed at once on worker
// threads (each as a stream of its own), and their blocks are spliced,
// bit-aligned, into ONE standard stream with the combined CRC, which any
// one-threaded reader decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/writer/byte_streams.h"

namespace zpwriter {

// Where the encoder's input and output go.
class SpliceTarget {
 public:
  virtual ~SpliceTarget() = default;
  // Every input byte, in order, as it is read (for size and checksum).
  virtual void took(const uint8_t* data, size_t size) = 0;
  // The stream, in order; false stops the encoder.
  virtual bool emit(const uint8_t* data, size_t size) = 0;
};

// Compresses all of `source` (null: no bytes) at `level` (1-9) on `threads`
// threads. false with a message in *error when reading, compressing or
// emitting fails.
bool Bzip2Spliced(ByteSource* source, int level, int threads, SpliceTarget& target,
                  std::string* error);

// How many of the `size` bytes at `data` fill one block of this level
// without a second: bzip2's run-length stage may grow the data (a run of
// four takes five bytes), so the count is found by that stage's own rule.
size_t BlockInput(const uint8_t* data, size_t size, int level);

}  // namespace zpwriter
