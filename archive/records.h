// The archive format's records as byte images of their exact sizes, and the
// little-endian helpers through which every field is read and written.
//
// Each field is a byte array, so the records have no padding and no
// alignment, and the code is right on a host of either byte order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/little_endian.h"

// The first four bytes of every archive header: 0x77 0x04 0x02 0xBE.
//
// Only declared here, and defined in the writer's library (magic_value.cpp):
// the reader must never hold these four bytes side by side in its code, data
// or debug information, since the stub that links it scans its own
// executable for them. The reader matches the magic through IsArchiveMagic
// (archive_magic.h); code linked into the stub must not use this constant.
extern const uint8_t ARCHIVE_MAGIC[4];

// The first two bytes of every file header (0x12, 0xF0).
constexpr uint16_t FILE_HEADER_MAGIC = 0xF012;

constexpr int16_t METHOD_STORED = 0;
constexpr int16_t METHOD_BZIP2 = 1;

#pragma pack(push, 1)

// The archive header (532 bytes).
struct QVArcHeader {
  uint8_t magic[4];
  uint8_t revision[2];             // int: 3, or 4 with a QVArcHeaderExt behind
  char pathPrefix[256];            // put in front of every extracted name
  char creator[64];                // not interpreted
  char creatorVendor[64];          // not interpreted
  char creatorAddress[128];        // not interpreted
  uint8_t reserved518[2];          // not interpreted
  uint8_t reserved520[2];          // not interpreted
  uint8_t packageCount[2];         // int
  uint8_t scriptSize[2];           // uint: decompressed, terminating zero included
  uint8_t scriptCompressedSize[2]; // uint: 0 = no installation script
  uint8_t extendedDataSize[4];     // int: 0 or negative = none
};

// The revision-4 extension (40 bytes).
struct QVArcHeaderExt {
  uint8_t extensionSize[4];  // uint: 40
  uint8_t archiveStart[4];   // uint: absolute offset of the archive's first byte
  uint8_t reserved[32];      // zero
};

// The package header (48 bytes).
struct QVPackHeader {
  uint8_t index[2];                // int
  uint8_t fileCount[2];            // int: at least 1
  uint8_t firstFilePosition[4];    // int: absolute offset of the first file header
  uint8_t totalFileSize[4];        // uint: not interpreted
  uint8_t totalCompressedSize[4];  // uint: not interpreted
  char name[32];                   // not interpreted
};

// The file header (285 bytes); the file's data follow it directly.
struct QVFileHeader {
  uint8_t magic[2];           // uint: FILE_HEADER_MAGIC
  uint8_t reserved2[2];       // not interpreted
  uint8_t method[2];          // int: METHOD_STORED or METHOD_BZIP2
  uint8_t package[2];         // int: index of the package
  uint8_t fileSize[4];        // uint: size after decompression
  uint8_t compressedSize[4];  // uint: data bytes behind this header
  uint8_t checksum[4];        // uint: see checksum.h
  char name[256];             // backslash-separated relative path
  uint8_t timeStamp[4];       // uint: seconds since 1970; not interpreted
  uint8_t secondTimeStamp[4]; // uint: same form; not interpreted
  uint8_t reserved284[1];     // not interpreted
};

#pragma pack(pop)

static_assert(sizeof(QVArcHeader) == 532, "QVArcHeader is 532 bytes");
static_assert(sizeof(QVArcHeaderExt) == 40, "QVArcHeaderExt is 40 bytes");
static_assert(sizeof(QVPackHeader) == 48, "QVPackHeader is 48 bytes");
static_assert(sizeof(QVFileHeader) == 285, "QVFileHeader is 285 bytes");
static_assert(offsetof(QVArcHeader, packageCount) == 522, "package count at 522");
static_assert(offsetof(QVArcHeader, extendedDataSize) == 528, "extended data size at 528");
static_assert(offsetof(QVFileHeader, name) == 20, "file name at 20");
static_assert(offsetof(QVFileHeader, timeStamp) == 276, "time stamp at 276");

constexpr size_t ARC_HEADER_SIZE = sizeof(QVArcHeader);
constexpr size_t ARC_HEADER_EXT_SIZE = sizeof(QVArcHeaderExt);
constexpr size_t TRAILER_SIZE = ARC_HEADER_SIZE + ARC_HEADER_EXT_SIZE;  // 572
constexpr size_t TRAILER_ALIGNMENT = 512;
constexpr size_t PACK_HEADER_SIZE = sizeof(QVPackHeader);
constexpr size_t FILE_HEADER_SIZE = sizeof(QVFileHeader);
// Positions in an archive file are signed 32-bit numbers (the first-file
// position, the descriptor calls' offsets): nothing may lie beyond this one.
constexpr uint32_t LARGEST_POSITION = 0x7FFFFFFF;
// A package's file count and the archive's package count are signed 16-bit
// numbers.
constexpr size_t MOST_FILES_IN_PACKAGE = 0x7FFF;
constexpr size_t MOST_PACKAGES = 0x7FFF;

// Little-endian field access.
inline uint16_t GetU16(const uint8_t (&f)[2]) { return LittleU16(f); }
inline int16_t GetI16(const uint8_t (&f)[2]) { return static_cast<int16_t>(GetU16(f)); }
inline uint32_t GetU32(const uint8_t (&f)[4]) { return LittleU32(f); }
inline int32_t GetI32(const uint8_t (&f)[4]) { return static_cast<int32_t>(GetU32(f)); }

inline void PutU16(uint8_t (&f)[2], uint16_t v) {
  f[0] = static_cast<uint8_t>(v);
  f[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutI16(uint8_t (&f)[2], int16_t v) { PutU16(f, static_cast<uint16_t>(v)); }
inline void PutU32(uint8_t (&f)[4], uint32_t v) {
  f[0] = static_cast<uint8_t>(v);
  f[1] = static_cast<uint8_t>(v >> 8);
  f[2] = static_cast<uint8_t>(v >> 16);
  f[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutI32(uint8_t (&f)[4], int32_t v) { PutU32(f, static_cast<uint32_t>(v)); }
