// Little-endian numbers in byte images: the archive's records and the
// executable headers the probe reads. The bytes are combined one by one, so
// the result does not depend on the host's byte order or alignment.
#pragma once

#include <cstdint>

inline uint16_t LittleU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t LittleU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
