// The unpacking worker: finds an archive that carries the installer's
// runtime files, unpacks them into the temporary directory and probes the
// unpacked TESMOR.EXE. An archive whose copy fails, in its data or in the
// probe, is cleaned up again and the next archive is tried; when none
// gives a good copy, the result is the first real failure, and 2 only when
// no archive carried the runtime at all.
#pragma once

#include <cstdint>

#include "platform/os2types.h"

// The thread function; `param` is the temporary directory. Posts WM_USER
// with the result (mp1) to resultWindow and ends.
void UnpackWorker(uintptr_t param);

// How trying one archive ended.
enum class ArchiveOutcome {
  UNPACKED,     // a good copy lies in the temporary directory
  NOT_CARRIED,  // the archive cannot be opened, or lacks the runtime package
  FAILED,       // it carries the package, but its unpacking or the probe of
                // the copy failed; what it wrote is removed again
  STOPPED,      // the temporary directory cannot be used: no other archive
                // could do better
};

// Opens `archivePath`, makes `tempDir` current, extracts the runtime
// package there and probes the unpacked TESMOR.EXE. *code: 0, or the code
// of the first step that failed (ARCERR_PACKAGE_NOT_FOUND for an archive
// without the package; 2 from the probe for a package without TESMOR.EXE).
ArchiveOutcome UnpackFromArchive(const char* archivePath, const char* tempDir, APIRET* code);

// Tries the archives that `pattern` finds in `dir`, in the order the file
// system gives them, until one yields a good copy: 0 then. Each real
// failure (a carried copy that failed, other than for a missing TESMOR.EXE,
// or a temporary directory that cannot be used) is kept in *firstFailure
// unless it already holds one. 2 when no archive gave a copy; a temporary
// directory that cannot be used ends the search with its code; else the
// search's own code.
APIRET SearchAndUnpack(const char* dir, const char* pattern, const char* tempDir,
                       APIRET* firstFailure);
