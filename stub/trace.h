// The decision trace. When the environment variable TESMOR_STUB_LOG names a
// file, the stub appends one line per step of its run to it (the profile
// entry, the probes, the row of the decision, each archive and entry
// unpacked, the command line started, the session's end, the clean-up), so
// that a user or support can see why the installer did what it did. Off by
// default: without the variable every call returns at its first test.
#pragma once

#include "platform/os2types.h"

// Reads the variable and opens the file (created when missing) for
// appending; once, on the first thread, before the worker starts. A file
// that cannot be opened leaves the trace off, and standard error says so.
void TraceStart();
// Closes the file; the trace is off afterwards.
void TraceEnd();
bool TraceOn();

// Appends one line: `step`, ": ", then each non-null text of `parts` in
// order. Lines longer than the trace's line buffer are cut.
void Trace(const char* step, const char* a, const char* b = nullptr, const char* c = nullptr,
           const char* d = nullptr, const char* e = nullptr);
// The same with " (code N)" behind the texts.
void TraceCode(const char* step, const char* a, APIRET code, const char* b = nullptr);
