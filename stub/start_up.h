// The stub's start-up: everything main does, on the current platform.
#pragma once

#include <cstddef>

// Puts the stub's own executable, the archive to install, into OwnExePath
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
// platform's result for that.
int StubMain(const char* platformDefaultTempDir, const char* userPrivateDir = nullptr);

// Ends a run that an allocation failed in where nothing can answer it (a
// container of the platform code, on any thread): removes the private
// directory, shows the unhandled-error box for ERROR_NOT_ENOUGH_MEMORY and
// returns the exit code, as StubMain would have. Only the first caller
// does it; any other thread that asks returns -1 at once. Before StubMain
// has begun (nothing made, maybe no platform yet): -2, and nothing done.
int EndRunForLackOfMemory();
