// The lock that shows a private directory's run alive: one byte of the file
// tesmor-stub.lck in the private directory, held by the run from just after
// it made the directory until it has removed it, and taken by whoever
// removes a directory (the run itself at its end, or a later run's sweep).
//
// The run's own handle is inherited by the installer's session, so the lock
// lasts as long as anything of the run does: a stub killed outright leaves
// it held for as long as its installer (or what that started) runs.
#pragma once

#include <cstddef>

#include "platform/os2types.h"

extern const char RUN_LOCK_NAME[];  // "tesmor-stub.lck"

// Puts dir\tesmor-stub.lck into `path` (CCHMAXPATH bytes); false when it
// does not fit.
bool RunLockPath(char* path, const char* dir);

// Creates the lock file in the new directory `dir` and takes its lock,
// waiting a little for a sweeper that got there first. 0 with *lock held.
APIRET CreateRunLock(const char* dir, HFILE* lock);

// Opens the lock file in `dir` and takes its lock at once, for a removal.
// 0 with *lock held; ERROR_FILE_NOT_FOUND when there is no lock file;
// ERROR_LOCK_VIOLATION while something of its run lives.
APIRET TakeRunLock(const char* dir, HFILE* lock);
