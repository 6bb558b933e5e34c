// The bzip2 block CRC, eight bytes per step: slices[k][i] is the register
// contribution of byte i followed by k zero bytes.
#include "archive/crc32_bzip2.h"

namespace {

constexpr uint32_t POLYNOMIAL = 0x04C11DB7u;

inline uint32_t BigU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

void BuildBzip2Crc(Bzip2Crc* t) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    // For i = 1, seven shifts bring the bit to 0x80000000 and the eighth drops it and leaves the
    // polynomial, so entry 1 is 0x04C11DB7.
    for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ POLYNOMIAL : c << 1;
    t->slices[0][i] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) {
      uint32_t prev = t->slices[k - 1][i];
      // Runs one more zero byte through the register, so row k needs row k - 1 complete.
      t->slices[k][i] = (prev << 8) ^ t->slices[0][prev >> 24];
    }
}

uint32_t Bzip2CrcUpdate(const Bzip2Crc& t, uint32_t reg, const uint8_t* p, size_t size) {
  const auto& s = t.slices;
  while (size >= 8) {
    // The 32-bit register reaches only the first four bytes; the last four enter unmixed.
    uint32_t hi = reg ^ BigU32(p);
    uint32_t lo = BigU32(p + 4);
    // The first byte has seven behind it, hence slices[7]; the last has none.
    reg = s[7][hi >> 24] ^ s[6][(hi >> 16) & 0xFF] ^ s[5][(hi >> 8) & 0xFF] ^ s[4][hi & 0xFF] ^
          s[3][lo >> 24] ^ s[2][(lo >> 16) & 0xFF] ^ s[1][(lo >> 8) & 0xFF] ^ s[0][lo & 0xFF];
    p += 8;
    size -= 8;
  }
  // Takes the up to seven bytes left; with size 0 the register returns unchanged.
  for (; size > 0; --size) reg = (reg << 8) ^ s[0][(reg >> 24) ^ *p++];
  return reg;
}
