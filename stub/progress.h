// The "please wait" window and the first thread's message loop while the
// worker unpacks the carried copy.
#pragma once

#include "platform/os2types.h"
#include "stub/worker_result.h"

constexpr ULONG PROGRESS_WIDTH = 600;
constexpr ULONG PROGRESS_HEIGHT = 80;
constexpr ULONG WORKER_STACK_SIZE = 288000;

// Runs UnpackWorker on a new thread, shows the progress window once the
// worker notes that it unpacks (NoteUnpacking), and pumps messages until
// its result arrives; returns that result: 0, 2 when no
// archive with the package was found, or an error code. Never waits for a
// result that cannot come: ERROR_NOT_ENOUGH_MEMORY when the result window
// cannot be created, the thread creation's code when the worker cannot be
// started, UNPACK_INTERRUPTED when the loop ends first (and not by the
// worker's RESULT_BY_QUEUE).
APIRET UnpackWithProgress(const char* tempDir);
