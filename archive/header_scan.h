// Finding the archive header in a file: the first attempt at the trailer
// position, then the scan of offsets 0 to HEADER_SCAN_LIMIT - 1.
#pragma once

#include "archive/records.h"
#include "common/result_codes.h"

constexpr long HEADER_SCAN_LIMIT = 200000;

// Finds the header in the open file `fd` and copies it into *header. On
// success the file position stands directly behind it. A candidate counts
// only when all 532 bytes of it could be read. ARCERR_HEADER_NOT_FOUND,
// ARCERR_SEEK (the scan could not position) or ARCERR_OUT_OF_MEMORY (no
// scan block).
ResultCode FindArcHeader(int fd, QVArcHeader* header);
