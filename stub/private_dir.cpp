// The private unpacking directory (see private_dir.h).
//
// A run that dies cannot remove its directory; a later run may, once it
// has taken the lock the dead run held (sweep.cpp). The lock is taken
// right after the directory is made, and the run checks afterwards that
// the directory and its lock file are still there: a sweeper that came in
// between took an empty directory that was not yet anyone's, and the run
// simply makes another one. The run removes its directory the way a
// sweeper does, after it has let its own lock go: so whatever of the run
// still holds the lock (a process the installer left) keeps the directory.
#include "stub/private_dir.h"

#include <cstring>

#include "common/join_path.h"
#include "platform/os2.h"
#include "stub/cleanup.h"
#include "stub/current_dir.h"
#include "stub/dir_walk.h"
#include "stub/run_lock.h"

const char RUNTIME_DIR_NAME[] = "runtime";

namespace {

constexpr int NAME_ATTEMPTS = 16;
const char HEX_DIGITS[] = "0123456789abcdef";

struct PrivateDirState {
  bool asked;        // MakePrivateDir was called in this process
  APIRET made;       // and gave this
  const char* base;
  char path[CCHMAXPATH];     // the private directory
  char runtime[CCHMAXPATH];  // its runtime directory
  PATHIDENTITY identity;
  PATHIDENTITY runtimeIdentity;
  HFILE lock;        // 0: none held
  bool runtimeFilesDeleted;
  // MakePrivateDir is between making a directory and keeping or dropping
  // it: `path` is that directory, `identity` its identity when `known`.
  bool inMaking;
  bool known;
};

// Written by the first thread only, before the worker starts and after it
// has posted its result; the worker only reads it.
PrivateDirState privateDir = {};

bool SameObject(const PATHIDENTITY& a, const PATHIDENTITY& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The directory at `path` is the one of `id`, and still usable.
bool StillThere(const char* path, const PATHIDENTITY& id) {
  PATHIDENTITY now;
  return DosQueryPathIdentity(path, &now) == NO_ERROR && IsPrivateDirIdentity(now) &&
         SameObject(now, id);
}

// "tesmor-" and random digits. Without random bytes the process id and the
// millisecond counter stand in: predictable, but the name is still made
// only when it is new, so the worst a guesser achieves is a failed run.
void MakeName(char* name, int attempt) {
  BYTE random[PRIVATE_DIR_RANDOM_DIGITS / 2] = {};
  if (DosQueryRandomBytes(random, sizeof random) != NO_ERROR) {
    TIB* tib = nullptr;
    PIB* pib = nullptr;
    ULONG pid = 0;
    ULONG count = 0;
    if (DosGetInfoBlocks(&tib, &pib) == NO_ERROR && pib != nullptr) pid = pib->pib_ulpid;
    DosQuerySysInfo(QSV_MS_COUNT, QSV_MS_COUNT, &count, sizeof count);
    count += static_cast<ULONG>(attempt);
    std::memcpy(random, &pid, sizeof pid);
    std::memcpy(random + sizeof pid, &count, sizeof count);
  }
  std::memcpy(name, "tesmor-", PRIVATE_DIR_PREFIX_LENGTH);
  for (size_t i = 0; i < sizeof random; ++i) {
    name[PRIVATE_DIR_PREFIX_LENGTH + 2 * i] = HEX_DIGITS[random[i] >> 4];
    name[PRIVATE_DIR_PREFIX_LENGTH + 2 * i + 1] = HEX_DIGITS[random[i] & 0xF];
  }
  name[PRIVATE_DIR_PREFIX_LENGTH + PRIVATE_DIR_RANDOM_DIGITS] = '\0';
}

// Takes the lock of the new directory `dir` (identity `id`) into *lock,
// which is 0, and makes its runtime directory `runtime`. 0 with *lock held
// and *runtimeId set; else *lock is 0 again and nothing of the attempt is
// left that is still ours.
APIRET LockNewDir(const char* dir, const PATHIDENTITY& id, const char* runtime, HFILE* lock,
                  PATHIDENTITY* runtimeId) {
  char lockPath[CCHMAXPATH];
  if (!RunLockPath(lockPath, dir)) return ERROR_FILENAME_EXCED_RANGE;
  HFILE& file = *lock;
  APIRET rc = CreateRunLock(dir, &file);
  // A sweeper may have taken the directory while it was not yet locked.
  PATHIDENTITY lockId;
  bool kept = rc == NO_ERROR && StillThere(dir, id) &&
              DosQueryPathIdentity(lockPath, &lockId) == NO_ERROR && !lockId.isLink &&
              !lockId.isDirectory && lockId.ownedByUser;
  if (kept && DosCreateDir(runtime, nullptr) == NO_ERROR) {
    kept = DosQueryPathIdentity(runtime, runtimeId) == NO_ERROR &&
           IsPrivateDirIdentity(*runtimeId) && runtimeId->device == id.device;
    if (!kept && StillThere(runtime, *runtimeId)) DosDeleteDir(runtime);
  } else {
    kept = false;
  }
  if (!kept) {
    if (file != 0) DosClose(file);
    file = 0;
    if (StillThere(dir, id)) {
      DosDelete(lockPath);
      DosDeleteDir(dir);
    }
    return rc != NO_ERROR ? rc : ERROR_ACCESS_DENIED;
  }
  return NO_ERROR;
}

}  // namespace

bool IsPrivateDirIdentity(const PATHIDENTITY& id) {
  return id.isDirectory && !id.isLink && id.ownedByUser && id.privateToUser;
}

bool IsPrivateDirName(const char* name) {
  if (std::strncmp(name, "tesmor-", PRIVATE_DIR_PREFIX_LENGTH) != 0) return false;
  const char* digits = name + PRIVATE_DIR_PREFIX_LENGTH;
  for (size_t i = 0; i < PRIVATE_DIR_RANDOM_DIGITS; ++i) {
    bool hex = (digits[i] >= '0' && digits[i] <= '9') || (digits[i] >= 'a' && digits[i] <= 'f');
    if (!hex) return false;
  }
  return digits[PRIVATE_DIR_RANDOM_DIGITS] == '\0';
}

APIRET MakePrivateDir(const char* base, char* out, size_t size) {
  out[0] = '\0';
  privateDir = PrivateDirState{};
  privateDir.asked = true;
  privateDir.base = base;
  APIRET rc = ERROR_ACCESS_DENIED;
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    char name[PRIVATE_DIR_PREFIX_LENGTH + PRIVATE_DIR_RANDOM_DIGITS + 1];
    MakeName(name, attempt);
    char runtime[CCHMAXPATH];
    if (!JoinPath(out, size, base, name) ||
        !JoinPath(runtime, sizeof runtime, out, RUNTIME_DIR_NAME) ||
        std::strlen(runtime) > TEMP_DIR_MAX_LENGTH || std::strlen(runtime) >= size) {
      rc = ERROR_FILENAME_EXCED_RANGE;
      break;
    }
    // Known before it is made: a lack of memory from here on ends the run
    // through RemovePrivateDir, which removes what there is of the attempt
    // as a sweeper would.
    std::strcpy(privateDir.path, out);
    privateDir.inMaking = true;
    privateDir.known = false;
    rc = DosCreateDir(out, nullptr);
    if (rc != NO_ERROR) privateDir.inMaking = false;
    // A missing base: no other name would do better.
    if (rc == ERROR_PATH_NOT_FOUND || rc == ERROR_FILE_NOT_FOUND) break;
    // Anything else may be something in the way, perhaps a link that leads
    // elsewhere and does not show as existing: the next name.
    if (rc != NO_ERROR) continue;
    PATHIDENTITY id = {};
    rc = DosQueryPathIdentity(out, &id);
    privateDir.identity = id;
    privateDir.known = rc == NO_ERROR;
    if (rc == NO_ERROR && !IsPrivateDirIdentity(id)) {
      // A directory is the one just made, which no one else could take in a
      // safe base, but it is not closed to others (a file system whose modes
      // are fixed when it is mounted): it goes again, as its removal takes
      // only an empty one. Anything else there is left alone, whoever's it is.
      if (id.isDirectory && !id.isLink) DosDeleteDir(out);
      rc = ERROR_ACCESS_DENIED;
    }
    if (rc == NO_ERROR)
      rc = LockNewDir(out, id, runtime, &privateDir.lock, &privateDir.runtimeIdentity);
    privateDir.inMaking = false;
    if (rc != NO_ERROR) continue;
    std::strcpy(privateDir.runtime, runtime);
    std::strcpy(out, runtime);
    privateDir.made = NO_ERROR;
    return NO_ERROR;
  }
  privateDir.path[0] = '\0';
  out[0] = '\0';
  privateDir.made = rc;
  return rc;
}

void RefusePrivateDir(const char* base, APIRET code) {
  privateDir = PrivateDirState{};
  privateDir.asked = true;
  privateDir.base = base;
  privateDir.made = code;
}

const char* PrivateDirBase() { return privateDir.base; }

APIRET CheckPrivateDir(const char* dir) {
  if (!privateDir.asked) return NO_ERROR;
  if (privateDir.made != NO_ERROR) return privateDir.made;
  if (dir == nullptr || std::strcmp(dir, privateDir.runtime) != 0) return ERROR_ACCESS_DENIED;
  return StillThere(privateDir.path, privateDir.identity) && StillThere(dir, privateDir.runtimeIdentity)
             ? NO_ERROR
             : ERROR_ACCESS_DENIED;
}

APIRET RemovePrivateDir() {
  if (privateDir.inMaking) {
    // The run ends while its directory is being made: it goes as an
    // abandoned one would, once the lock (if it was taken) is let go.
    if (privateDir.lock != 0) DosClose(privateDir.lock);
    APIRET rc =
        RemoveUnlockedDir(privateDir.path, privateDir.known ? &privateDir.identity : nullptr);
    privateDir = PrivateDirState{};
    return rc;
  }
  if (!privateDir.asked || privateDir.made != NO_ERROR) {
    privateDir = PrivateDirState{};
    return NO_ERROR;
  }
  APIRET rc = CheckPrivateDir(privateDir.runtime);
  if (rc == NO_ERROR) {
    // Out of it first: OS/2 removes no directory that is current.
    ChangeToDir(privateDir.base);
    // The runtime files in their order, as the installer may rely on it,
    // unless that was done already; a runtime file that was never unpacked
    // is no failure here.
    if (!privateDir.runtimeFilesDeleted) DeleteFilesInDir(privateDir.runtime, RuntimeFileNames, RUNTIME_FILE_COUNT);
  }
  // Let go, to be taken again as a sweeper takes it: whatever of the run
  // still holds it keeps the directory for a later sweep.
  if (privateDir.lock != 0) DosClose(privateDir.lock);
  if (rc == NO_ERROR) rc = RemoveUnlockedDir(privateDir.path, &privateDir.identity);
  privateDir = PrivateDirState{};
  return rc;
}

void NoteRuntimeFilesDeleted() {
  if (privateDir.asked && privateDir.made == NO_ERROR) privateDir.runtimeFilesDeleted = true;
}

// The lock is taken before anything is removed and held until the
// directory is empty, so a run cannot come back to life in the middle: a
// live run holds its lock from just after making its directory until it
// has removed it.
APIRET RemoveUnlockedDir(const char* dir, const PATHIDENTITY* made) {
  PATHIDENTITY before;
  if (DosQueryPathIdentity(dir, &before) != NO_ERROR || !IsPrivateDirIdentity(before) ||
      (made != nullptr && !SameObject(before, *made)))
    return ERROR_ACCESS_DENIED;
  HFILE lock = 0;
  APIRET rc = TakeRunLock(dir, &lock);
  // No lock file yet: a run killed right after making the directory, or one
  // making it now. Only an empty directory goes (the removal of a directory
  // that is not empty fails); a live run that loses it makes another.
  if (rc == ERROR_FILE_NOT_FOUND) return DosDeleteDir(dir);
  if (rc != NO_ERROR) return rc;
  rc = StillThere(dir, before) ? RemoveDirContents(dir, RUN_LOCK_NAME) : ERROR_ACCESS_DENIED;
  // The lock file goes before the lock is let go where the system allows
  // it: a new run that was waiting for this lock then finds its lock file
  // gone and makes another directory, instead of finding it whole and
  // losing it a moment later. Where an open file cannot be deleted (OS/2),
  // the delete after the close fails for as long as such a run holds it.
  char lockPath[CCHMAXPATH];
  bool lockGone = rc == NO_ERROR && RunLockPath(lockPath, dir) && DosDelete(lockPath) == NO_ERROR;
  DosClose(lock);
  if (rc == NO_ERROR && !lockGone) rc = DosDelete(lockPath);
  // What stays is the next sweep's.
  return rc == NO_ERROR ? DosDeleteDir(dir) : rc;
}
