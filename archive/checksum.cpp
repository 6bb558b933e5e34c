// The file checksum: table build, byte-wise register step and the sliced
// variant used on big entries.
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
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) {
      uint32_t prev = out->slices[k - 1][i];
      out->slices[k][i] = (prev >> 8) ^ table[prev & 0xFF];
    }
}

uint32_t CrcUpdateSliced(const CrcSlices& t, uint32_t reg, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const auto& s = t.slices;
  while (size >= 8) {
    // Bytes are combined explicitly, so the result does not depend on the
    // host's byte order.
    uint32_t lo = reg ^ (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
    reg = s[7][lo & 0xFF] ^ s[6][(lo >> 8) & 0xFF] ^ s[5][(lo >> 16) & 0xFF] ^ s[4][lo >> 24] ^
          s[3][p[4]] ^ s[2][p[5]] ^ s[1][p[6]] ^ s[0][p[7]];
    p += 8;
    size -= 8;
  }
  return CrcUpdate(s[0], reg, p, size);
}

uint32_t Checksum(const void* data, size_t size) {
  uint32_t table[256];
  BuildCrcTable(table);
  return CrcUpdate(table, CRC_PRESET, data, size);
}
