// The unpacking worker: finds an archive that carries the installer's
// runtime files, unpacks them into the temporary directory and probes the
// unpacked TESMOR.EXE.
#pragma once

#include <cstdint>

#include "platform/os2types.h"

// The thread function; `param` is the temporary directory. Posts WM_USER
// with the result (mp1) to ResultWindow and ends.
void UnpackWorker(uintptr_t param);

// Tries the archives that `pattern` finds in `dir`, in the order the file
// system gives them, until one yields a good copy. 0 then; 2 when none did;
// else the search's own code.
APIRET SearchAndUnpack(const char* dir, const char* pattern, const char* tempDir);

// Opens `archivePath`, makes `tempDir` current, extracts the runtime
// package there and probes the unpacked TESMOR.EXE (a copy that fails the
// probe is deleted again). 0, or the code of the first step that failed.
APIRET UnpackFromArchive(const char* archivePath, const char* tempDir);
