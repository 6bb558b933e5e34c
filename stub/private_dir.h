// The run's private directory: made new in the temporary directory under a
// name no one can guess, closed to everyone but the user, owned by the live
// run through its lock (run_lock.h), and checked before every use to be the
// very directory that was made. The runtime is unpacked into its
// subdirectory "runtime", which the installer starts from and finds holding
// nothing but what the archive carried; the lock file lies beside it.
//
// The first thread makes it before the worker starts and removes it after
// the worker has posted its result; the worker only checks it.
#pragma once

#include <cstddef>

#include "platform/os2types.h"

// The subdirectory the runtime is unpacked into.
extern const char RUNTIME_DIR_NAME[];  // "runtime"

// The longest runtime directory that still leaves room, in a path buffer,
// for a separator and the longest runtime file name.
constexpr size_t TEMP_DIR_MAX_LENGTH = CCHMAXPATH - 1 - 1 - 10;

// "tesmor-" and this many lower-case hexadecimal digits: the only names
// the stub makes, and the only ones a later run may sweep.
constexpr size_t PRIVATE_DIR_PREFIX_LENGTH = 7;
constexpr size_t PRIVATE_DIR_RANDOM_DIGITS = 16;
bool IsPrivateDirName(const char* name);

// What a private directory is: a directory of the user's own, closed to
// everyone else, and no link.
bool IsPrivateDirIdentity(const PATHIDENTITY& id);

// Makes the private directory in `base` and puts the path of its runtime
// directory into `out` (`size` bytes). 0: made, locked and checked. Another
// code: nothing is left of the attempt and `out` is empty; the code is kept
// and given to whoever asks CheckPrivateDir later. A name that is taken, or
// in the way, is never used: the next random name is tried.
APIRET MakePrivateDir(const char* base, char* out, size_t size);

// Records that no private directory is made, for `code` (a base that is
// missing or unsafe): CheckPrivateDir gives that code from then on.
void RefusePrivateDir(const char* base, APIRET code);

// The temporary directory the private one was (or was not) made in; null
// before MakePrivateDir or RefusePrivateDir.
const char* PrivateDirBase();

// Whether `dir` may be used now. With a private directory made: 0 when
// `dir` is its runtime directory and both are still the same objects
// (device and inode), the user's own, closed to others and no link; else
// ERROR_ACCESS_DENIED. When making it failed: that failure's code. When
// none was asked for in this process (the pieces driven on their own): 0,
// and `dir` is used as given.
APIRET CheckPrivateDir(const char* dir);

// Removes the private directory with everything in it, the runtime files
// first and in their order, the lock file and the directory itself last;
// only while it is still the directory that was made, and only once the
// lock is free: a process the installer left that still holds it keeps
// the directory for a later sweep. Called while MakePrivateDir is making
// one (a run that ran out of memory there), removes what there is of it as
// a sweeper would. Without one, does nothing. Afterwards
// the process is as if none had been asked for. 0, or the first failure's
// code.
APIRET RemovePrivateDir();

// Records that the runtime files were all deleted from the runtime
// directory, in their order, after the installer ended: RemovePrivateDir
// then does not ask for them again before it removes what is left.
void NoteRuntimeFilesDeleted();

// Removes the private directory `dir` (a run's or an abandoned one) once
// its lock can be taken: everything in it, then the lock file, then `dir`;
// only while `dir` is a private directory, and, given `made`, the same
// object. One without a lock file goes only when it is empty: it may be a
// run's that is making it right now, which then makes another. 0, or the
// first failure's code (ERROR_LOCK_VIOLATION: something of its run lives).
APIRET RemoveUnlockedDir(const char* dir, const PATHIDENTITY* made);
