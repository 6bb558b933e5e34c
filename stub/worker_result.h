// How the unpacking worker hands its result to the first thread: a WM_USER
// message to the result window, or, when that window refuses it, WM_QUIT on
// the first thread's queue. The worker (worker.cpp) sends, the message loop
// (progress.cpp) receives; neither needs the other's header for it.
#pragma once

#include <atomic>

#include "platform/os2types.h"

// The object window that receives the worker's result; written by the first
// thread before the worker starts.
extern HWND resultWindow;

// The code reported when the loop ends (WM_QUIT) before the worker's result
// has arrived (OS/2's ERROR_INTERRUPT).
constexpr APIRET UNPACK_INTERRUPTED = 95;

// The worker's result when every post of it was refused: a loop that ends
// without the message (the first thread's queue gone) still ends with the
// worker's own code, not as interrupted. NO_RESULT otherwise.
constexpr APIRET NO_RESULT = 0xFFFFFFFFu;
extern std::atomic<APIRET> keptResult;

// When the result window refuses the worker's result, the worker ends the
// loop with WM_QUIT posted to the first thread's queue itself, the result
// in mp1 and this in mp2; each post is tried this often, this long apart.
constexpr MPARAM RESULT_BY_QUEUE = 1;
constexpr int RESULT_POST_TRIES = 5;
constexpr ULONG RESULT_POST_PAUSE_MS = 100;

// The worker's notice that files are being unpacked (posted to
// resultWindow): only then does the progress window appear, so a run that
// finds nothing to unpack shows no "please wait".
constexpr ULONG WM_UNPACKING = WM_USER + 1;

// Posts WM_UNPACKING, the first time it is called during one
// UnpackWithProgress; from any thread (progress.cpp).
void NoteUnpacking();
