// The file checksum: table build, byte-wise register step and the sliced
// variant used on entry data.
#include "archive/checksum.h"

#include <cstring>

void BuildCrcTable(uint32_t table[256]) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ CRC_POLYNOMIAL : value >> 1;
    table[i] = value;
  }
}

uint32_t CrcUpdate(const uint32_t table[256], uint32_t reg, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) reg = CrcStep(table, reg, p[i]);
  return reg;
}

void BuildCrcSlices(const uint32_t table[256], CrcSlices* out) {
  std::memcpy(out->slices[0], table, sizeof out->slices[0]);
  for (int k = 1; k < 16; ++k)
    for (int i = 0; i < 256; ++i) {
      uint32_t prev = out->slices[k - 1][i];
      out->slices[k][i] = (prev >> 8) ^ table[prev & 0xFF];
    }
}

uint32_t CrcUpdateSliced(const CrcSlices& t, uint32_t reg, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const auto& s = t.slices;
  while (size >= 16) {
    // Bytes are combined explicitly, so the result does not depend on the
    // host's byte order.
    uint32_t lo = reg ^ (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    reg = s[15][lo & 0xFF] ^ s[14][(lo >> 8) & 0xFF] ^ s[13][(lo >> 16) & 0xFF] ^ s[12][lo >> 24] ^
          s[11][p[4]] ^ s[10][p[5]] ^ s[9][p[6]] ^ s[8][p[7]] ^ s[7][p[8]] ^ s[6][p[9]] ^
          s[5][p[10]] ^ s[4][p[11]] ^ s[3][p[12]] ^ s[2][p[13]] ^ s[1][p[14]] ^ s[0][p[15]];
    p += 16;
    size -= 16;
  }
  return CrcUpdate(s[0], reg, p, size);
}

uint32_t Checksum(const void* data, size_t size) {
  uint32_t table[256];
  BuildCrcTable(table);
  return CrcUpdate(table, CRC_PRESET, data, size);
}
