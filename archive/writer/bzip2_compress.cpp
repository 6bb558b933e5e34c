// One-shot bzip2 compression for small blocks (the installation script,
// test data). Entries are compressed in a stream by the writer itself.
#include <bzlib.h>

#include "archive/writer/writer.h"

namespace zpwriter {

std::vector<uint8_t> Bzip2Compress(const void* data, size_t size, int level) {
  // The documented worst case: 1% more plus 600 bytes.
  std::vector<uint8_t> out(size + size / 100 + 601);
  unsigned int outSize = static_cast<unsigned int>(out.size());
  int r = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &outSize,
                                   const_cast<char*>(static_cast<const char*>(data)),
                                   static_cast<unsigned int>(size), level, 0, 0);
  if (r != BZ_OK) return {};
  out.resize(outSize);
  return out;
}

}  // namespace zpwriter
