// One libbz2 compressor for the pieces of the parallel encoder, whose
// memory (about 7.6 MB at level 9) is kept from one piece to the next: a
// fresh allocation per piece costs page faults, most of the kernel time of
// a parallel run, and lets the heap grow with every thread that ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zpwriter {

class PieceEncoder {
 public:
  PieceEncoder() = default;
  ~PieceEncoder();
  PieceEncoder(const PieceEncoder&) = delete;
  PieceEncoder& operator=(const PieceEncoder&) = delete;

  // Compresses the `size` bytes at `data` as one stream of its own at
  // `level` (1-9), the same bytes as BZ2_bzBuffToBuffCompress, into *out.
  // BZ_OK, or libbz2's error (BZ_MEM_ERROR when memory runs short, also
  // outside libbz2). One thread at a time.
  int compress(const uint8_t* data, size_t size, int level, std::vector<uint8_t>* out);

 private:
  struct Area {
    void* memory;
    size_t size;
    bool used;
  };
  static void* Allocate(void* self, int items, int size);
  static void Release(void* self, void* memory);

  std::vector<Area> areas_;
  std::vector<uint8_t> scratch_;  // output as it comes, before the exact copy
};

}  // namespace zpwriter
