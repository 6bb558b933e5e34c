// Threads for the parallel bzip2 paths of the reader and the writer, made
// through the platform's thread calls like the stub's unpacking worker, so
// that the core stays free of host calls.
#pragma once

#include "platform/os2types.h"

namespace workers {

// The processors the platform reports; 1 when it cannot tell.
int ProcessorCount();

// Starts fn(param) on a new thread; false when none could be started (the
// caller then does the work itself).
bool Start(TID* tid, PFNTHREAD fn, uintptr_t param);

// Returns once the thread that Start started has ended.
void Wait(TID tid);

// Returns once some started thread has ended since this thread last asked
// (at once if one has): true; false when the platform has nothing to wait
// with, or no other thread runs.
bool WaitForAny();

}  // namespace workers
