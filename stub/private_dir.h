// The run's private unpacking directory: made new in the temporary
// directory under a name no one can guess, closed to everyone but the
// user, owned by the live run through a lock on a file inside it that the
// run holds until it has removed the directory again, and checked before
// every use to be the very directory that was made.
//
// The first thread makes it before the worker starts and removes it after
// the worker has posted its result; the worker only checks it.
#pragma once

#include <cstddef>

#include "platform/os2types.h"

// The longest unpacking directory that still leaves room, in a path buffer,
// for a separator and the longest runtime file name.
constexpr size_t TEMP_DIR_MAX_LENGTH = CCHMAXPATH - 1 - 1 - 10;

// "tesmor-" and this many lower-case hexadecimal digits: the only names
// the stub makes, and the only ones a later run may sweep.
constexpr size_t PRIVATE_DIR_PREFIX_LENGTH = 7;
constexpr size_t PRIVATE_DIR_RANDOM_DIGITS = 16;
bool IsPrivateDirName(const char* name);

// The file inside whose lock shows the directory's run alive, how it is
// opened and the range locked, by the run and by a sweeper alike.
extern const char PRIVATE_DIR_LOCK_NAME[];
constexpr FILELOCK PRIVATE_DIR_LOCK_RANGE = {0, 1};
constexpr ULONG PRIVATE_DIR_LOCK_OPEN_MODE = OPEN_FLAGS_FAIL_ON_ERROR | OPEN_FLAGS_NOINHERIT |
                                             OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE;

// What a private directory is: a directory of the user's own, closed to
// everyone else, and no link.
bool IsPrivateDirIdentity(const PATHIDENTITY& id);

// Makes the private directory in `base` and puts its path into `out`
// (`size` bytes). 0: made, locked and checked. Another code: nothing is
// left of the attempt and `out` is empty; the code is kept and given to
// whoever asks CheckPrivateDir later. A name that is taken, or in the way,
// is never used: the next random name is tried.
APIRET MakePrivateDir(const char* base, char* out, size_t size);

// Records that no private directory is made, for `code` (a base that is
// missing or unsafe): CheckPrivateDir gives that code from then on.
void RefusePrivateDir(const char* base, APIRET code);

// The temporary directory the private one was (or was not) made in; null
// before MakePrivateDir or RefusePrivateDir.
const char* PrivateDirBase();

// Whether `dir` may be used now. With a private directory made: 0 when
// `dir` is that directory and it is still the same object (device and
// inode), the user's own, closed to others and no link; else
// ERROR_ACCESS_DENIED. When making it failed: that failure's code. When
// none was asked for in this process (the pieces driven on their own):
// 0, and `dir` is used as given.
APIRET CheckPrivateDir(const char* dir);

// Removes the private directory with everything in it, the runtime files
// first and in their order, the lock file and the directory itself last;
// only while it is still the directory that was made. Without one, does
// nothing. Afterwards the process is as if none had been asked for. 0, or
// the first failure's code.
APIRET RemovePrivateDir();

// Records that the runtime files were all deleted from the private
// directory, in their order, after the installer ended: RemovePrivateDir
// then does not ask for them again before it removes what is left.
void NoteRuntimeFilesDeleted();

// Removes every name in `dir` but `keep` (may be null): files and links
// as names, directories that are the user's own and no link with all
// below them. Nothing outside `dir` is touched. 0, or the first failure's
// code; the names after a failure are still tried.
APIRET RemoveDirContents(const char* dir, const char* keep);
