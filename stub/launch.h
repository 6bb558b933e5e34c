// Starting the chosen TESMOR.EXE as a child session and waiting for its end.
#pragma once

#include <cstddef>

#include "platform/os2types.h"

// The program path: the launch directory (at most a path buffer's
// characters) with a backslash and "TESMOR.EXE".
constexpr size_t PROGRAM_PATH_SIZE = 520;

// The argument string at its longest: "-I ", "-S ", "-d" and an installed
// directory between double quotes and " ", and the own path between double
// quotes, where both paths fill a path buffer.
constexpr size_t ARGUMENT_STRING_SIZE =
    3 + 3 + 1 + 2 + (CCHMAXPATH - 1) + 1 + 1 + 1 + (CCHMAXPATH - 1) + 1 + 1;

// The termination queue; the name is system-wide, so one stub at a time.
extern const char TERMINATION_QUEUE[];  // "\queues\tesmor_stub.que"

// Builds the program path and argument string for the copy in `launchDir`
// (`carried`: the copy unpacked into the temporary directory) and runs it
// with StartSessionAndWait. 0 when the session was started and has ended;
// else the code of the step that failed (ERROR_FILENAME_EXCED_RANGE or
// ERROR_BUFFER_OVERFLOW when a path or the arguments do not fit).
APIRET LaunchInstaller(const char* launchDir, bool carried);

// Copies `text` with its terminator to `buf` (`size` bytes) at *length and
// adds its length. false, with nothing changed, when it does not fit.
bool AppendArg(char* buf, size_t size, ULONG* length, const char* text);

// Creates the termination queue, starts the session and blocks until the
// session has ended. 0, or the code of the queue creation, the queue
// opening or the session start.
APIRET StartSessionAndWait(const char* programPath, const char* arguments);
