// The installer's five runtime files and their deletion from a directory.
#pragma once

#include "platform/os2types.h"

constexpr ULONG RUNTIME_FILE_COUNT = 5;
extern const char* const RuntimeFileNames[RUNTIME_FILE_COUNT];

// Deletes dir\name for each name in order and stops at the first delete that
// fails, returning its code (names after it are not tried); 0 when all were
// deleted. A joined path that would not fit a path buffer counts as a failed
// delete (ERROR_FILENAME_EXCED_RANGE): a cut path could name another file.
APIRET DeleteFilesInDir(const char* dir, const char* const* names, ULONG count);
