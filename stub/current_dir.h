// The process's current drive and directory, which the worker changes.
#pragma once

#include <cstddef>

#include "platform/os2types.h"

// Makes `dir` current, first making its drive current when it begins with a
// drive letter and colon. ERROR_INVALID_PARAMETER without a directory (null
// or empty), else DosSetCurrentDir's code.
APIRET ChangeToDir(const char* dir);

// Room for QueryCurrentDir's full path, a few bytes beyond CCHMAXPATH.
constexpr size_t CURRENT_DIR_SIZE = 264;

// Writes the current drive and directory as a full path ("D:\", then the
// directory) into `buf` of `size` bytes (at least CCHMAXPATH). 0, or the
// platform's code with `buf` emptied.
APIRET QueryCurrentDir(char* buf, size_t size);
