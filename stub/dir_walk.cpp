// Walking and emptying directories (see dir_walk.h).
#include "stub/dir_walk.h"

#include <cstring>

#include "common/join_path.h"
#include "platform/os2.h"
#include "stub/decimal.h"
#include "stub/find_buffer.h"
#include "stub/trace.h"

// Hands the matching names of a directory to a visitor one at a time, and empties a directory tree
// through DosEmptyDirTree. The walk fetches a single entry per search call and closes its search
// both when the visitor stops it and when the names run out.
APIRET ForEachFound(const char* dir, const char* pattern, ULONG attributes, FoundVisitor visit,
                    void* context) {
  char path[CCHMAXPATH];
  if (!JoinPath(path, sizeof path, dir, pattern)) return ERROR_FILENAME_EXCED_RANGE;
  FindBuffer found;
  std::memset(&found, 0, sizeof found);
  // Asks for a search handle of its own, so a visitor may run another search meanwhile.
  HDIR search = HDIR_CREATE;
  ULONG count = 1;
  APIRET rc = DosFindFirst(path, &search, attributes, &found, sizeof found, &count, FIL_STANDARD);
  if (rc != NO_ERROR) return rc;
  while (rc == NO_ERROR && count > 0) {
    found.bytes[FIND_BUFFER_SIZE - 1] = '\0';
    // `path` is reused for each name, so the visitor must copy what it wants to keep.
    if (JoinPath(path, sizeof path, dir, found.entry.achName) &&
        !visit(context, path, found.entry)) {
      DosFindClose(search);
      return NO_ERROR;
    }
    // DosFindNext overwrites the count with the number found, so it is set anew each time.
    count = 1;
    rc = DosFindNext(search, &found, sizeof found, &count);
  }
  DosFindClose(search);
  // Running out of names, however the platform says it, is the walk's end.
  return rc == NO_ERROR ? ERROR_NO_MORE_FILES : rc;
}

APIRET RemoveDirContents(const char* dir, const char* keep) {
  char stayed[CCHMAXPATH];
  APIRET rc = DosEmptyDirTree(dir, keep, stayed, sizeof stayed);
  if (rc != NO_ERROR) {
    char number[DECIMAL_TEXT_SIZE];
    Trace("clean-up", dir, "\\", stayed, " stays, code ", FormatDecimal(rc, number));
  }
  return rc;
}
