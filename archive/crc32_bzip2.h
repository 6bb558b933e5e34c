// The CRC of bzip2's blocks: the common 32-bit polynomial 0x04C11DB7 run
// most significant bit first, preset 0xFFFFFFFF and inverted at the end.
// Tables for eight bytes per step; each decoder keeps its own copy, so
// nothing is shared between threads and nothing is built before main.
#pragma once

#include <cstddef>
#include <cstdint>

struct Bzip2Crc {
  uint32_t slices[8][256];
};

void BuildBzip2Crc(Bzip2Crc* tables);

// Runs the register (not yet inverted) over `size` bytes.
uint32_t Bzip2CrcUpdate(const Bzip2Crc& tables, uint32_t reg, const uint8_t* data, size_t size);
