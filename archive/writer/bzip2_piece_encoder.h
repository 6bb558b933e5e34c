// One compressor for the pieces of the parallel encoder, whose memory
// (about 9 MB at level 9) is kept from one piece to the next: a fresh
// allocation per piece costs page faults, most of the kernel time of a
// parallel run, and lets the heap grow with every thread that ends. The
// pieces go to the block encoder of bzip2_block_encoder.h, whose suffix
// sort long repeats do not slow down, or to libbz2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/writer/bzip2_block_encoder.h"

namespace zpwriter {

class PieceEncoder {
 public:
  ~PieceEncoder();
  PieceEncoder(const PieceEncoder&) = delete;
  PieceEncoder& operator=(const PieceEncoder&) = delete;

  // Which encoder takes the pieces.
  enum class Method { SUFFIX_SORT, LIBBZ2 };
  static constexpr Method DEFAULT_METHOD = Method::SUFFIX_SORT;
  explicit PieceEncoder(Method method = DEFAULT_METHOD) : method_(method) {}

  // Compresses the `size` bytes at `data` as one stream of its own at
  // `level` (1-9) into *out: with libbz2, the same bytes as
  // BZ2_bzBuffToBuffCompress; with the suffix sort one block at most, so
  // the data must fit one (see BlockInput; BZ_PARAM_ERROR when they do
  // not). BZ_OK, or libbz2's error code (BZ_MEM_ERROR when memory runs
  // short, also outside libbz2). One thread at a time.
  int compress(const uint8_t* data, size_t size, int level, std::vector<uint8_t>* out);

 private:
  struct Area {
    void* memory;
    size_t size;
    bool used;
  };
  static void* Allocate(void* self, int items, int size);
  static void Release(void* self, void* memory);

  int compressLibbz2(const uint8_t* data, size_t size, int level, std::vector<uint8_t>* out);

  Method method_;
  Bzip2BlockEncoder blocks_;
  std::vector<Area> areas_;
  std::vector<uint8_t> scratch_;  // output as it comes, before the exact copy
};

}  // namespace zpwriter
