// The sweep of abandoned private directories (see sweep.h). The lock is
// taken before anything is removed and held until the directory is gone,
// so a run cannot come back to life in the middle: a live run holds its
// lock from just after making its directory until it has removed it.
#include "stub/sweep.h"

#include <cstring>

#include "common/join_path.h"
#include "platform/os2.h"
#include "stub/find_buffer.h"
#include "stub/private_dir.h"

namespace {

void SweepOne(const char* dir) {
  PATHIDENTITY before;
  if (DosQueryPathIdentity(dir, &before) != NO_ERROR || !IsPrivateDirIdentity(before)) return;
  char lockPath[CCHMAXPATH];
  if (!JoinPath(lockPath, sizeof lockPath, dir, PRIVATE_DIR_LOCK_NAME)) return;
  HFILE lock = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(lockPath, &lock, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                      PRIVATE_DIR_LOCK_OPEN_MODE, nullptr);
  if (rc != NO_ERROR) {
    // No lock file yet: a run killed right after making the directory, or
    // one making it now. Only an empty directory goes (the removal of a
    // directory that is not empty fails); a live run that loses it makes
    // another.
    if (rc == ERROR_FILE_NOT_FOUND) DosDeleteDir(dir);
    return;
  }
  // Held: a live run's.
  if (DosSetFileLocks(lock, nullptr, &PRIVATE_DIR_LOCK_RANGE, 0, 0) != NO_ERROR) {
    DosClose(lock);
    return;
  }
  PATHIDENTITY now;
  bool same = DosQueryPathIdentity(dir, &now) == NO_ERROR && IsPrivateDirIdentity(now) &&
              now.device == before.device && now.inode == before.inode;
  bool emptied = same && RemoveDirContents(dir, PRIVATE_DIR_LOCK_NAME) == NO_ERROR;
  // The lock file goes before the lock is let go where the system allows
  // it: a new run that was waiting for this lock then finds its lock file
  // gone and makes another directory, instead of finding it whole and
  // losing it a moment later. Where an open file cannot be deleted (OS/2),
  // the delete after the close fails for as long as such a run holds it.
  bool lockGone = emptied && DosDelete(lockPath) == NO_ERROR;
  DosClose(lock);
  if (emptied && !lockGone && DosDelete(lockPath) != NO_ERROR) return;
  if (emptied) (void)DosDeleteDir(dir);  // what stays is the next sweep's
}

}  // namespace

void SweepAbandonedDirs(const char* base) {
  char pattern[CCHMAXPATH];
  if (!JoinPath(pattern, sizeof pattern, base, "tesmor-*")) return;
  FindBuffer found;
  std::memset(&found, 0, sizeof found);
  HDIR search = HDIR_CREATE;
  ULONG count = 1;
  APIRET rc = DosFindFirst(pattern, &search, FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM |
                                                 FILE_READONLY | FILE_ARCHIVED | MUST_HAVE_DIRECTORY,
                           &found, sizeof found, &count, FIL_STANDARD);
  if (rc != NO_ERROR) return;
  while (rc == NO_ERROR && count > 0) {
    found.bytes[FIND_BUFFER_SIZE - 1] = '\0';
    char dir[CCHMAXPATH];
    if (IsPrivateDirName(found.entry.achName) &&
        JoinPath(dir, sizeof dir, base, found.entry.achName))
      SweepOne(dir);
    count = 1;
    rc = DosFindNext(search, &found, sizeof found, &count);
  }
  DosFindClose(search);
}
