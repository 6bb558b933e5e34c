// The stub's start-up: everything main does, on the current platform.
#pragma once

// Initialises Presentation Manager, finds the own executable, makes the
// private unpacking directory in the first of TMP, TEMP, TMPDIR that is set
// and not empty (else in `platformDefaultTempDir`), runs the decision
// sequence, shows its text in a message box and removes the unpacking
// directory again when it is empty. Returns 0 after a run that showed
// nothing, else the message box's result.
int StubMain(const char* platformDefaultTempDir);
