// Walking and emptying directories: the one directory search loop of the
// stub (the archives of the start directory, the private directories of
// the temporary directory), and the removal of a tree with what stays
// named in the trace.
#pragma once

#include "platform/os2types.h"

// Called with the joined path and the found entry; false stops the walk.
using FoundVisitor = bool (*)(void* context, const char* path, const FILEFINDBUF3& found);

// Calls `visit` for each name in `dir` that matches `pattern` with the
// search attributes `attributes`, in the order the search gives them; a
// name whose joined path would not fit a path buffer is passed over, never
// cut. NO_ERROR when `visit` stopped the walk, ERROR_NO_MORE_FILES when
// every name was seen (none matching included), else the code of the
// search that failed.
APIRET ForEachFound(const char* dir, const char* pattern, ULONG attributes, FoundVisitor visit,
                    void* context);

// Removes everything in `dir` but `keep` (may be null), as DosEmptyDirTree
// does; the first name that stays is named in the trace. 0, or its code.
APIRET RemoveDirContents(const char* dir, const char* keep);
