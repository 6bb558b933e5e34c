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
// platform's result for that.
int StubMain(const char* platformDefaultTempDir, const char* userPrivateDir = nullptr);
