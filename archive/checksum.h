// The file checksum of the archive format: a reflected 32-bit CRC with the
// polynomial 0xEBD88320 (not the common 0xEDB88320), preset 0xFFFFFFFF and no
// final inversion, over a file's decompressed data.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CRC_POLYNOMIAL = 0xEBD88320u;
constexpr uint32_t CRC_PRESET = 0xFFFFFFFFu;

// Fills the 256-entry table (entry 1 = 0x743BF096, entry 255 = 0x2C16AF8D).
void BuildCrcTable(uint32_t table[256]);

// The register step for one byte.
inline uint32_t CrcStep(const uint32_t table[256], uint32_t reg, uint8_t byte) {
  return (reg >> 8) ^ table[(reg ^ byte) & 0xFF];
}

// Runs the register over `size` bytes, one byte at a time.
uint32_t CrcUpdate(const uint32_t table[256], uint32_t reg, const void* data, size_t size);

// Tables for taking sixteen bytes per step: slices[0] is the byte table,
// slices[k][i] the register contribution of byte i followed by k zero
// bytes. Gives the same register as CrcUpdate, several times faster, so that
// checking a big entry costs little beside decompressing or copying it; on
// processors with carry-less multiplication runs of 64 bytes or more are
// folded 64 bytes per step instead, faster again by about four.
struct CrcSlices {
  uint32_t slices[16][256];
};
void BuildCrcSlices(const uint32_t table[256], CrcSlices* out);
uint32_t CrcUpdateSliced(const CrcSlices& tables, uint32_t reg, const void* data, size_t size);

// The checksum of a whole buffer, as stored in a file header.
uint32_t Checksum(const void* data, size_t size);
