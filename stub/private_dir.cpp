// The private unpacking directory (see private_dir.h).
//
// A run that dies cannot remove its directory; a later run may, once it
// has taken the lock the dead run held (sweep.cpp). The lock is taken
// right after the directory is made, and the run checks afterwards that
// the directory and its lock file are still there: a sweeper that came in
// between took an empty directory that was not yet anyone's, and the run
// simply makes another one.
#include "stub/private_dir.h"

#include <cstring>

#include "common/join_path.h"
#include "platform/os2.h"
#include "stub/cleanup.h"
#include "stub/current_dir.h"
#include "stub/find_buffer.h"

const char PRIVATE_DIR_LOCK_NAME[] = "tesmor-stub.lck";

namespace {

constexpr int NAME_ATTEMPTS = 16;
constexpr ULONG LOCK_WAIT_MS = 2000;
// Installers make few levels; anything deeper is left rather than walked.
constexpr int REMOVAL_DEPTH = 16;
const char HEX_DIGITS[] = "0123456789abcdef";

struct PrivateDirState {
  bool asked;        // MakePrivateDir was called in this process
  APIRET made;       // and gave this
  const char* base;
  char path[CCHMAXPATH];
  PATHIDENTITY identity;
  HFILE lock;        // 0: none held
  bool runtimeFilesDeleted;
};

// Written by the first thread only, before the worker starts and after it
// has posted its result; the worker only reads it.
PrivateDirState Dir = {};

bool SameObject(const PATHIDENTITY& a, const PATHIDENTITY& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The directory at `path` is the one of `id`, and still usable.
bool StillThere(const char* path, const PATHIDENTITY& id) {
  PATHIDENTITY now;
  return DosQueryPathIdentity(path, &now) == NO_ERROR && IsPrivateDirIdentity(now) &&
         SameObject(now, id);
}

bool SameNameIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 0x20) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 0x20) : *b;
    if (x != y) return false;
  }
  return *a == *b;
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

// Takes the lock of the new directory `dir` (identity `id`). 0 with
// *lock held; else nothing of the attempt is left that is still ours.
APIRET LockNewDir(const char* dir, const PATHIDENTITY& id, HFILE* lock) {
  char lockPath[CCHMAXPATH];
  if (!JoinPath(lockPath, sizeof lockPath, dir, PRIVATE_DIR_LOCK_NAME))
    return ERROR_FILENAME_EXCED_RANGE;
  HFILE file = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(lockPath, &file, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                      PRIVATE_DIR_LOCK_OPEN_MODE, nullptr);
  if (rc != NO_ERROR) {
    if (StillThere(dir, id)) DosDeleteDir(dir);
    return rc;
  }
  rc = DosSetFileLocks(file, nullptr, &PRIVATE_DIR_LOCK_RANGE, LOCK_WAIT_MS, 0);
  // A sweeper may have taken the directory while it was not yet locked.
  PATHIDENTITY lockId;
  bool kept = rc == NO_ERROR && StillThere(dir, id) &&
              DosQueryPathIdentity(lockPath, &lockId) == NO_ERROR && !lockId.isLink &&
              !lockId.isDirectory && lockId.ownedByUser;
  if (!kept) {
    DosClose(file);
    if (StillThere(dir, id)) {
      DosDelete(lockPath);
      DosDeleteDir(dir);
    }
    return rc != NO_ERROR ? rc : ERROR_ACCESS_DENIED;
  }
  *lock = file;
  return NO_ERROR;
}

// A read-only directory (as an installer may leave one) keeps its names
// until it is made writable.
APIRET RemoveReadOnlyMark(const char* dir, ULONG attributes) {
  if ((attributes & FILE_READONLY) == 0) return NO_ERROR;
  FILESTATUS3 writable = {};
  return DosSetPathInfo(dir, FIL_STANDARD, &writable, sizeof writable, 0);
}

APIRET RemoveContents(const char* dir, const char* keep, int depth) {
  char pattern[CCHMAXPATH];
  if (!JoinPath(pattern, sizeof pattern, dir, "*")) return ERROR_FILENAME_EXCED_RANGE;
  FindBuffer found;
  std::memset(&found, 0, sizeof found);
  HDIR search = HDIR_CREATE;
  ULONG count = 1;
  APIRET first = NO_ERROR;
  APIRET rc = DosFindFirst(pattern, &search,
                           FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM | FILE_READONLY |
                               FILE_ARCHIVED,
                           &found, sizeof found, &count, FIL_STANDARD);
  if (rc == ERROR_NO_MORE_FILES) return NO_ERROR;
  if (rc != NO_ERROR) return rc;
  while (rc == NO_ERROR && count > 0) {
    found.bytes[FIND_BUFFER_SIZE - 1] = '\0';
    const char* name = found.entry.achName;
    bool skip = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
                (keep != nullptr && SameNameIgnoringCase(name, keep));
    char path[CCHMAXPATH];
    APIRET step = NO_ERROR;
    if (skip) {
    } else if (!JoinPath(path, sizeof path, dir, name)) {
      step = ERROR_FILENAME_EXCED_RANGE;
    } else if ((found.entry.attrFile & FILE_DIRECTORY) == 0) {
      step = DosDelete(path);
    } else {
      // A link is removed as a name; only a real directory of the user's own
      // is entered.
      PATHIDENTITY id;
      step = DosQueryPathIdentity(path, &id);
      if (step == NO_ERROR && id.isLink) {
        step = DosDelete(path);
      } else if (step == NO_ERROR && (!id.isDirectory || !id.ownedByUser)) {
        step = ERROR_ACCESS_DENIED;
      } else if (step == NO_ERROR) {
        step = depth < REMOVAL_DEPTH ? RemoveReadOnlyMark(path, found.entry.attrFile)
                                     : ERROR_ACCESS_DENIED;
        if (step == NO_ERROR) step = RemoveContents(path, nullptr, depth + 1);
        APIRET gone = DosDeleteDir(path);
        if (step == NO_ERROR) step = gone;
      }
    }
    if (first == NO_ERROR) first = step;
    count = 1;
    rc = DosFindNext(search, &found, sizeof found, &count);
  }
  DosFindClose(search);
  if (first == NO_ERROR && rc != NO_ERROR && rc != ERROR_NO_MORE_FILES) first = rc;
  return first;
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
  Dir = PrivateDirState{};
  Dir.asked = true;
  Dir.base = base;
  APIRET rc = ERROR_ACCESS_DENIED;
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    char name[PRIVATE_DIR_PREFIX_LENGTH + PRIVATE_DIR_RANDOM_DIGITS + 1];
    MakeName(name, attempt);
    if (!JoinPath(out, size, base, name) || std::strlen(out) > TEMP_DIR_MAX_LENGTH ||
        std::strlen(out) >= sizeof Dir.path) {
      rc = ERROR_FILENAME_EXCED_RANGE;
      break;
    }
    rc = DosCreateDir(out, nullptr);
    // A missing base: no other name would do better.
    if (rc == ERROR_PATH_NOT_FOUND || rc == ERROR_FILE_NOT_FOUND) break;
    // Anything else may be something in the way, perhaps a link that leads
    // elsewhere and does not show as existing: the next name.
    if (rc != NO_ERROR) continue;
    PATHIDENTITY id;
    rc = DosQueryPathIdentity(out, &id);
    if (rc == NO_ERROR && !IsPrivateDirIdentity(id)) {
      // A directory is the one just made, which no one else could take in a
      // safe base, but it is not closed to others (a file system whose modes
      // are fixed when it is mounted): it goes again, as its removal takes
      // only an empty one. Anything else there is left alone, whoever's it is.
      if (id.isDirectory && !id.isLink) DosDeleteDir(out);
      rc = ERROR_ACCESS_DENIED;
    }
    if (rc != NO_ERROR) continue;
    HFILE lock = 0;
    rc = LockNewDir(out, id, &lock);
    if (rc != NO_ERROR) continue;
    std::strcpy(Dir.path, out);
    Dir.identity = id;
    Dir.lock = lock;
    Dir.made = NO_ERROR;
    return NO_ERROR;
  }
  out[0] = '\0';
  Dir.made = rc;
  return rc;
}

void RefusePrivateDir(const char* base, APIRET code) {
  Dir = PrivateDirState{};
  Dir.asked = true;
  Dir.base = base;
  Dir.made = code;
}

const char* PrivateDirBase() { return Dir.base; }

APIRET CheckPrivateDir(const char* dir) {
  if (!Dir.asked) return NO_ERROR;
  if (Dir.made != NO_ERROR) return Dir.made;
  if (dir == nullptr || std::strcmp(dir, Dir.path) != 0) return ERROR_ACCESS_DENIED;
  return StillThere(dir, Dir.identity) ? NO_ERROR : ERROR_ACCESS_DENIED;
}

APIRET RemovePrivateDir() {
  if (!Dir.asked || Dir.made != NO_ERROR) {
    Dir = PrivateDirState{};
    return NO_ERROR;
  }
  APIRET rc = CheckPrivateDir(Dir.path);
  if (rc == NO_ERROR) {
    // Out of it first: OS/2 removes no directory that is current.
    ChangeToDir(Dir.base);
    // The runtime files in their order, as the installer may rely on it,
    // unless that was done already, then whatever else is there.
    if (!Dir.runtimeFilesDeleted) {
      APIRET files = DeleteFilesInDir(Dir.path, RuntimeFileNames, RUNTIME_FILE_COUNT);
      (void)files;  // a runtime file that was never unpacked is no failure here
      rc = CheckPrivateDir(Dir.path);
    }
    if (rc == NO_ERROR) rc = RemoveDirContents(Dir.path, PRIVATE_DIR_LOCK_NAME);
  }
  // The lock goes last, once nothing is left that a sweeper should not see.
  if (Dir.lock != 0) DosClose(Dir.lock);
  Dir.lock = 0;
  if (rc == NO_ERROR) rc = CheckPrivateDir(Dir.path);
  if (rc == NO_ERROR) {
    char lockPath[CCHMAXPATH];
    if (JoinPath(lockPath, sizeof lockPath, Dir.path, PRIVATE_DIR_LOCK_NAME)) DosDelete(lockPath);
    rc = DosDeleteDir(Dir.path);
  }
  Dir = PrivateDirState{};
  return rc;
}

void NoteRuntimeFilesDeleted() {
  if (Dir.asked && Dir.made == NO_ERROR) Dir.runtimeFilesDeleted = true;
}

APIRET RemoveDirContents(const char* dir, const char* keep) { return RemoveContents(dir, keep, 0); }
