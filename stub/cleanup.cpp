// Removal of the unpacked runtime files (see cleanup.h). The names are
// lower case; the file system ignores case, so they match the "TESMOR.EXE"
// that is probed and started.
#include "stub/cleanup.h"

#include "common/join_path.h"
#include "platform/os2.h"

const char* const RuntimeFileNames[RUNTIME_FILE_COUNT] = {
    "tesmor.exe", "zpartl.dll", "tesmor.hlp", "tesmor.tmf", "tesmor.ini",
};

APIRET DeleteFilesInDir(const char* dir, const char* const* names, ULONG count) {
  // Every name is tried: one that is missing must not keep the others.
  APIRET first = NO_ERROR;
  for (ULONG i = 0; i < count; ++i) {
    char path[CCHMAXPATH];
    APIRET rc = JoinPath(path, sizeof path, dir, names[i]) ? DosDelete(path)
                                                           : ERROR_FILENAME_EXCED_RANGE;
    if (first == NO_ERROR) first = rc;
  }
  return first;
}
