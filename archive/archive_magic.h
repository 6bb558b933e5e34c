// Matching the archive header's magic without the reader ever holding its
// four bytes side by side: the stub that links the reader scans its own
// executable for them, and must find only the archive appended to it.
#pragma once

#include <cstdint>

// True when the four bytes at `bytes` are the archive magic.
bool IsArchiveMagic(const uint8_t* bytes);

// Puts the magic's four bytes into `out`, derived at run time.
void ArchiveMagicBytes(uint8_t out[4]);
