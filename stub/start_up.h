// The stub's start-up: everything main does, on the current platform.
#pragma once

#include <cstddef>

// Puts the stub's own executable, the archive to install, into ownExePath
// (empty when the platform cannot say).
void FindOwnExePath();

// Makes the private directory in the first of TMP, TEMP, TMPDIR that is
// set (else in `platformDefaultTempDir`), or in `userPrivateDir` when that
// one could let another user swap the directory; sweeps what killed runs
// left there first. `tempDir` (`size` bytes) stays empty when none was
// made, and CheckPrivateDir then gives the reason.
void PreparePrivateDir(const char* platformDefaultTempDir, const char* userPrivateDir,
                       char* tempDir, size_t size);

// Initialises Presentation Manager, finds the own executable, makes the
// private unpacking directory (private_dir.h) in the first of TMP, TEMP,
// TMPDIR that is set and not empty (else in `platformDefaultTempDir`; in
// `userPrivateDir`, which may be null, when that one could let another
// user swap the directory), runs the decision sequence, removes the private
// directory with all in it, and shows the decision's text in a message box.
// Returns 0 after a run that showed nothing, else the message box's result;
// a run that the user asked to end shows nothing and returns the
// platform's result for that. A failure whose text found no memory ends as
// EndForLackOfMemory does.
int StubMain(const char* platformDefaultTempDir, const char* userPrivateDir = nullptr);

// The end of every run: removes the private directory, shows `errorText`
// (when not null and the user did not ask the run to end) in the error box,
// traces the exit code and closes the trace. Returns `exitCode` when it is
// not 0, else the box's result (0 without a box), or the platform's result
// for a run the user asked to end.
// `removed`, when not null, is called once the directory is gone (or
// could not be removed).
int EndRun(const char* errorText, int exitCode, void (*removed)() = nullptr);

// The end of a run that memory ran short for outside the calls that report
// it (on any thread; the caller gave back what it kept in reserve): the
// unhandled-error box with ERROR_NOT_ENOUGH_MEMORY, allocating nothing of
// its own, and that code as the result; `removed` as for EndRun.
int EndForLackOfMemory(void (*removed)() = nullptr);
