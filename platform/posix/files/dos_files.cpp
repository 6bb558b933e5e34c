// The DOSCALLS file and directory operations on the host: DosOpen and the
// calls on its handles, path information, deletion, directories, and the
// current drive and directory. A DosOpen handle is the host descriptor
// itself, kept in a table so that a stray handle is refused instead of
// closing a descriptor someone else owns. Sharing modes are accepted and
// not enforced: the host knows no mandatory sharing between processes.
//
// DosSetFileLocks: byte-range locks of the open file description (not of
// the process), so that two handles of one process exclude each other as
// two processes do, and a lock ends with its handle or with the process,
// however the process ends. A wait for a held range is a short poll until
// the timeout, so a stalled holder cannot keep the caller forever. The
// host locks only what a handle may write: a read-only handle is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

#include "platform/posix/files/dir_search.h"
#include "platform/posix/files/file_status.h"
#include "platform/posix/files/host_files.h"
#include "platform/posix/errno_codes.h"
#include "platform/posix/files/host_path.h"
#include "platform/posix/files/name_index.h"

namespace posixhost {

class FileHandles {
 public:
  void Add(int fd) {
    std::lock_guard<std::mutex> g(lock_);
    open_.insert(fd);
  }
  bool Contains(HFILE h) {
    std::lock_guard<std::mutex> g(lock_);
    return open_.count(static_cast<int>(h)) != 0;
  }
  bool Remove(HFILE h) {
    std::lock_guard<std::mutex> g(lock_);
    return open_.erase(static_cast<int>(h)) != 0;
  }

 private:
  std::mutex lock_;
  std::set<int> open_;
};

namespace {

constexpr ULONG ACTION_MASK = 0x0F;
constexpr ULONG NEW_MASK = 0xF0;
constexpr ULONG ACCESS_MASK = 0x07;

int accessFlags(ULONG openMode) {
  switch (openMode & ACCESS_MASK) {
    case OPEN_ACCESS_READONLY: return O_RDONLY;
    case OPEN_ACCESS_WRITEONLY: return O_WRONLY;
    case OPEN_ACCESS_READWRITE: return O_RDWR;
  }
  return -1;
}

// Handle 0 means "no file" to the logic, so a descriptor never becomes it.
int awayFromStandardSlots(int fd, bool inherited) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, inherited ? F_DUPFD : F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

}  // namespace

HostFiles::HostFiles() : handles_(new FileHandles), searches_(new DirSearches) {}
HostFiles::~HostFiles() = default;

APIRET HostFiles::DosOpen(const char* name, HFILE* file, ULONG* action, ULONG initialSize,
                          ULONG attribute, ULONG openFlags, ULONG openMode, EAOP2*) {
  if (name == nullptr || file == nullptr) return ERROR_INVALID_PARAMETER;
  ULONG ifExists = openFlags & ACTION_MASK;
  ULONG ifNew = openFlags & NEW_MASK;
  int access = accessFlags(openMode);
  if ((openFlags & ~(ACTION_MASK | NEW_MASK)) != 0 || ifExists > OPEN_ACTION_REPLACE_IF_EXISTS ||
      (ifNew != OPEN_ACTION_FAIL_IF_NEW && ifNew != OPEN_ACTION_CREATE_IF_NEW) ||
      (ifExists == OPEN_ACTION_FAIL_IF_EXISTS && ifNew == OPEN_ACTION_FAIL_IF_NEW) || access < 0)
    return ERROR_INVALID_PARAMETER;

  HostPath hp;
  APIRET rc = MapPath(name, &hp);
  if (rc != NO_ERROR) return rc;
  const char* path = hp.path.c_str();

  // A started session gets only the handles opened without
  // OPEN_FLAGS_NOINHERIT, as on OS/2.
  // O_NONBLOCK keeps a FIFO from hanging the open; only regular files pass.
  bool inherited = (openMode & OPEN_FLAGS_NOINHERIT) == 0;
  int cloexec = inherited ? 0 : O_CLOEXEC;
  int fd = -1;
  ULONG done = 0;
  struct stat st;
  // The mapping's lstat stands for stat where it saw no link.
  bool there = hp.linkStatKnown && !S_ISLNK(hp.linkStat.st_mode);
  if (there)
    st = hp.linkStat;
  else
    there = stat(path, &st) == 0;
  if (there) {
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    if (ifExists == OPEN_ACTION_FAIL_IF_EXISTS) return ERROR_OPEN_FAILED;
    bool replace = ifExists == OPEN_ACTION_REPLACE_IF_EXISTS;
    if (replace && access == O_RDONLY) return ERROR_INVALID_PARAMETER;
    fd = ::open(path, access | cloexec | O_NONBLOCK | (replace ? O_TRUNC : 0));
    done = replace ? FILE_TRUNCATED : FILE_EXISTED;
  } else if (errno == ENOENT) {
    if (ifNew != OPEN_ACTION_CREATE_IF_NEW) return ErrnoToApiret(ENOENT, path);
    if (access == O_RDONLY) access = O_RDWR;  // a new file is written, or it stays empty
    mode_t mode = (attribute & FILE_READONLY) ? 0444 : 0666;
    fd = ::open(path, access | O_CREAT | O_EXCL | O_NOFOLLOW | cloexec, mode);
    done = FILE_CREATED;
    if (fd >= 0) NoteNameAdded(hp.path);
  } else {
    return ErrnoToApiret(errno, path);
  }
  if (fd < 0) return ErrnoToApiret(errno, path);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  // Only an existing file was opened non-blocking; of the flags that F_SETFL
  // changes, that is the only one the open set.
  if (done != FILE_CREATED) fcntl(fd, F_SETFL, 0);
  if (done != FILE_EXISTED && initialSize > 0 && ftruncate(fd, initialSize) != 0) {
    APIRET err = ErrnoToApiret(errno);
    ::close(fd);
    return err;
  }
  fd = awayFromStandardSlots(fd, inherited);
  if (fd < 0) return ErrnoToApiret(errno);
  handles_->Add(fd);
  *file = static_cast<HFILE>(fd);
  if (action != nullptr) *action = done;
  return NO_ERROR;
}

APIRET HostFiles::DosRead(HFILE file, void* buf, ULONG count, ULONG* actual) {
  if (actual == nullptr || (buf == nullptr && count > 0)) return ERROR_INVALID_PARAMETER;
  *actual = 0;
  if (!handles_->Contains(file)) return ERROR_INVALID_HANDLE;
  char* out = static_cast<char*>(buf);
  ULONG got = 0;
  while (got < count) {
    ssize_t n = ::read(static_cast<int>(file), out + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EBADF ? ERROR_ACCESS_DENIED : ErrnoToApiret(errno);
    if (n == 0) break;
    got += static_cast<ULONG>(n);
  }
  *actual = got;
  return NO_ERROR;
}

APIRET HostFiles::DosSetFilePtr(HFILE file, LONG offset, ULONG method, ULONG* newPos) {
  if (!handles_->Contains(file)) return ERROR_INVALID_HANDLE;
  int fd = static_cast<int>(file);
  // The position stays where it was when the target is refused.
  long long base = 0;
  struct stat st;
  switch (method) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = ::lseek(fd, 0, SEEK_CUR); break;
    case FILE_END: base = fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1; break;
    default: return ERROR_INVALID_FUNCTION;
  }
  if (base < 0) return ErrnoToApiret(errno);
  long long target = static_cast<long long>(base) + offset;
  if (target < 0) return ERROR_NEGATIVE_SEEK;
  if (target > static_cast<long long>(std::numeric_limits<ULONG>::max()))
    return ERROR_INVALID_PARAMETER;
  if (::lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) return ErrnoToApiret(errno);
  if (newPos != nullptr) *newPos = static_cast<ULONG>(target);
  return NO_ERROR;
}

APIRET HostFiles::DosClose(HFILE file) {
  if (!handles_->Remove(file)) return ERROR_INVALID_HANDLE;
  // The descriptor is gone after close() even when it reports an error.
  return ::close(static_cast<int>(file)) == 0 || errno == EINTR ? NO_ERROR : ErrnoToApiret(errno);
}

APIRET HostFiles::DosQueryPathInfo(const char* path, ULONG level, void* info, ULONG size) {
  if (level != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (path == nullptr || info == nullptr) return ERROR_INVALID_PARAMETER;
  if (size < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  HostPath hp;
  APIRET rc = MapPath(path, &hp);
  if (rc != NO_ERROR) return rc;
  struct stat st;
  if (stat(hp.path.c_str(), &st) != 0) return ErrnoToApiret(errno, hp.path.c_str());
  FILESTATUS3 fs = FileStatusOf(st);
  std::memcpy(info, &fs, sizeof fs);
  return NO_ERROR;
}

APIRET HostFiles::DosSetPathInfo(const char* path, ULONG level, const void* info, ULONG size,
                                  ULONG) {
  if (level != FIL_STANDARD) return ERROR_INVALID_LEVEL;
  if (path == nullptr || info == nullptr) return ERROR_INVALID_PARAMETER;
  if (size < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
  FILESTATUS3 fs;
  std::memcpy(&fs, info, sizeof fs);
  HostPath hp;
  APIRET rc = MapPath(path, &hp);
  if (rc != NO_ERROR) return rc;
  struct stat st;
  if (lstat(hp.path.c_str(), &st) != 0) return ErrnoToApiret(errno, hp.path.c_str());
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  // Read-only is no write permission for anyone; writable, the owner's.
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (fs.attrFile & FILE_READONLY) ? mode & ~mode_t(0222) : mode | S_IWUSR;
  // chmod follows a link: one swapped in after the lstat is the work of
  // someone who may write this directory, and it changes only a file of
  // the caller's own.
  if (wanted != mode && chmod(hp.path.c_str(), wanted) != 0)
    return ErrnoToApiret(errno, hp.path.c_str());
  return NO_ERROR;
}

APIRET HostFiles::DosDelete(const char* path) {
  if (path == nullptr) return ERROR_INVALID_PARAMETER;
  HostPath hp;
  APIRET rc = MapPath(path, &hp);
  if (rc != NO_ERROR) return rc;
  struct stat st;
  rc = LinkStatus(hp, &st);
  if (rc != NO_ERROR) return rc;
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  if (::unlink(hp.path.c_str()) != 0) return ErrnoToApiret(errno, hp.path.c_str());
  NoteNameRemoved(hp.path);
  return NO_ERROR;
}

APIRET HostFiles::DosCreateDir(const char* path, EAOP2*) {
  if (path == nullptr) return ERROR_INVALID_PARAMETER;
  HostPath hp;
  APIRET rc = MapPath(path, &hp);
  if (rc != NO_ERROR) return rc;
  // Private: the callers unpack programs into directories made here.
  if (mkdir(hp.path.c_str(), 0700) != 0) return ErrnoToApiret(errno, hp.path.c_str());
  NoteNameAdded(hp.path);
  return NO_ERROR;
}

APIRET HostFiles::DosDeleteDir(const char* path) {
  if (path == nullptr) return ERROR_INVALID_PARAMETER;
  HostPath hp;
  APIRET rc = MapPath(path, &hp);
  if (rc != NO_ERROR) return rc;
  if (hp.path == "/") return ERROR_ACCESS_DENIED;
  if (rmdir(hp.path.c_str()) != 0) {
    if (errno == ENOTDIR) return ERROR_PATH_NOT_FOUND;
    return ErrnoToApiret(errno, hp.path.c_str());
  }
  NoteNameRemoved(hp.path);
  return NO_ERROR;
}

APIRET HostFiles::DosQueryCurrentDisk(ULONG* drive, ULONG* logicalMap) {
  if (drive == nullptr) return ERROR_INVALID_PARAMETER;
  *drive = CurrentDrive();
  if (logicalMap != nullptr) {
    ULONG map = 0;
    for (ULONG d = 1; d <= DRIVE_COUNT; ++d)
      if (!DriveRoot(d).empty()) map |= 1u << (d - 1);
    *logicalMap = map;
  }
  return NO_ERROR;
}

APIRET HostFiles::DosQueryCurrentDir(ULONG drive, char* buf, ULONG* length) {
  if (length == nullptr) return ERROR_INVALID_PARAMETER;
  if (drive == 0) drive = CurrentDrive();
  std::string dir;
  APIRET rc = CurrentDirOf(drive, &dir);
  if (rc != NO_ERROR) return rc;
  std::string root = DriveRoot(drive);
  std::string rest = dir.substr(root == "/" ? 0 : root.size());
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  for (char& c : rest)
    if (c == '/') c = '\\';
  ULONG needed = static_cast<ULONG>(rest.size() + 1);
  if (buf == nullptr || *length < needed) {
    *length = needed;
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(buf, rest.c_str(), needed);
  *length = needed;
  return NO_ERROR;
}

APIRET HostFiles::DosSetDefaultDisk(ULONG drive) { return SetCurrentDrive(drive); }

APIRET HostFiles::DosSetCurrentDir(const char* dir) {
  if (dir == nullptr) return ERROR_INVALID_PARAMETER;
  return SetCurrentDirectory(dir);
}

namespace {

constexpr long POLL_NANOSECONDS = 10 * 1000 * 1000;

bool RangeGiven(const FILELOCK* range) { return range != nullptr && range->lRange != 0; }

int SetRange(int fd, const FILELOCK& range, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = range.lOffset;
  lock.l_len = range.lRange;
  return fcntl(fd, F_OFD_SETLK, &lock);
}

}  // namespace

APIRET HostFiles::DosSetFileLocks(HFILE file, const FILELOCK* unlock, const FILELOCK* lock,
                                  ULONG timeout, ULONG) {
  if (!handles_->Contains(file)) return ERROR_INVALID_HANDLE;
  int fd = static_cast<int>(file);
  if ((RangeGiven(unlock) && (unlock->lOffset < 0 || unlock->lRange < 0)) ||
      (RangeGiven(lock) && (lock->lOffset < 0 || lock->lRange < 0)))
    return ERROR_INVALID_PARAMETER;
  if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY && RangeGiven(lock)) return ERROR_ACCESS_DENIED;
  if (RangeGiven(unlock) && SetRange(fd, *unlock, F_UNLCK) != 0) return ErrnoToApiret(errno);
  if (!RangeGiven(lock)) return NO_ERROR;

  long waited = 0;
  for (;;) {
    if (SetRange(fd, *lock, F_WRLCK) == 0) return NO_ERROR;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return ErrnoToApiret(errno);
    if (errno != EINTR) {
      if (waited >= static_cast<long>(timeout)) return ERROR_LOCK_VIOLATION;
      struct timespec pause = {0, POLL_NANOSECONDS};
      nanosleep(&pause, nullptr);
      waited += POLL_NANOSECONDS / 1000000;
    }
  }
}

}  // namespace posixhost
