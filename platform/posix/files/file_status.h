// The OS/2 file status of a host file: FILESTATUS3's dates, times, sizes
// and attributes from a stat record. Shared by DosQueryPathInfo and the
// directory search, whose records carry the same fields.
#pragma once

#include <sys/stat.h>

#include "platform/os2types.h"

namespace posixhost {

// Dates and times in local time, clamped to what FDATE can hold
// (1980..2107); sizes clamped to 32 bits; FILE_DIRECTORY for a directory,
// FILE_READONLY when the owner may not write.
FILESTATUS3 FileStatusOf(const struct stat& st);

}  // namespace posixhost
