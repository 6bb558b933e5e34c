// The "please wait" window and the first thread's message loop while the
// worker unpacks the carried copy.
#pragma once

#include "platform/os2types.h"

// The object window that receives the worker's result; written by the first
// thread before the worker starts.
extern HWND ResultWindow;

constexpr ULONG PROGRESS_WIDTH = 600;
constexpr ULONG PROGRESS_HEIGHT = 80;
constexpr ULONG WORKER_STACK_SIZE = 288000;

// The code reported when the loop ends (WM_QUIT) before the worker's result
// has arrived (OS/2's ERROR_INTERRUPT).
constexpr APIRET UNPACK_INTERRUPTED = 95;

// When the result window refuses the worker's result, the worker ends the
// loop with WM_QUIT posted to the first thread's queue itself, the result
// in mp1 and this in mp2; each post is tried this often, this long apart.
constexpr MPARAM RESULT_BY_QUEUE = 1;
constexpr int RESULT_POST_TRIES = 5;
constexpr ULONG RESULT_POST_PAUSE_MS = 100;

// Shows the progress window, runs UnpackWorker on a new thread and pumps
// messages until its result arrives; returns that result: 0, 2 when no
// archive with the package was found, or an error code. Never waits for a
// result that cannot come: ERROR_NOT_ENOUGH_MEMORY when the result window
// cannot be created, the thread creation's code when the worker cannot be
// started, UNPACK_INTERRUPTED when the loop ends first (and not by the
// worker's RESULT_BY_QUEUE).
APIRET UnpackWithProgress(const char* tempDir);
