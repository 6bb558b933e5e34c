// The run's lock (see run_lock.h). Both ways in share the file's name, its
// open mode and the byte locked, so that a run and a sweeper always meet on
// the same lock.
#include "stub/run_lock.h"

#include "common/join_path.h"
#include "platform/os2.h"

const char RUN_LOCK_NAME[] = "tesmor-stub.lck";

namespace {

constexpr FILELOCK LOCK_RANGE = {0, 1};
constexpr ULONG LOCK_OPEN_MODE = OPEN_FLAGS_FAIL_ON_ERROR | OPEN_SHARE_DENYNONE |
                                 OPEN_ACCESS_READWRITE;
constexpr ULONG CREATE_WAIT_MS = 2000;

APIRET OpenAndLock(const char* dir, ULONG openFlags, ULONG openMode, ULONG wait, HFILE* lock) {
  char path[CCHMAXPATH];
  if (!RunLockPath(path, dir)) return ERROR_FILENAME_EXCED_RANGE;
  HFILE file = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(path, &file, &action, 0, FILE_NORMAL, openFlags, openMode, nullptr);
  if (rc != NO_ERROR) return rc;
  rc = DosSetFileLocks(file, nullptr, &LOCK_RANGE, wait, 0);
  if (rc != NO_ERROR) {
    DosClose(file);
    return rc;
  }
  *lock = file;
  return NO_ERROR;
}

}  // namespace

bool RunLockPath(char* path, const char* dir) {
  return JoinPath(path, CCHMAXPATH, dir, RUN_LOCK_NAME);
}

APIRET CreateRunLock(const char* dir, HFILE* lock) {
  // Inherited: the installer's session keeps the lock held while it runs.
  return OpenAndLock(dir, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, LOCK_OPEN_MODE,
                     CREATE_WAIT_MS, lock);
}

APIRET TakeRunLock(const char* dir, HFILE* lock) {
  return OpenAndLock(dir, OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                     LOCK_OPEN_MODE | OPEN_FLAGS_NOINHERIT, 0, lock);
}
