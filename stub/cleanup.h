// The installer's five runtime files and their deletion from a directory.
#pragma once

#include "platform/os2types.h"

constexpr ULONG RUNTIME_FILE_COUNT = 5;
extern const char* const RuntimeFileNames[RUNTIME_FILE_COUNT];

// Deletes dir\name for each name in order, every one of them whatever
// became of the others, and returns the code of the first delete that
// failed; 0 when all were deleted. A joined path that would not fit a path
// buffer counts as a failed delete (ERROR_FILENAME_EXCED_RANGE): a cut path
// could name another file.
APIRET DeleteFilesInDir(const char* dir, const char* const* names, ULONG count);
