// The C runtime's descriptor calls and the heap allocator on the host.
//
// Files are opened in binary mode (the host has no other). An open that
// creates walks the path one directory at a time below the part the caller
// did not spell out and follows no symbolic link on the way nor at the file
// itself, so a link planted in the target directory cannot redirect the
// write. A file without write permission stands for OS/2's read-only
// attribute and is never opened for writing, also for a privileged user.
// Creating opens only regular files: a planted FIFO or device cannot take
// (or stall) an extracted file's bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/posix/errno_codes.h"
#include "platform/posix/files/host_files.h"
#include "platform/posix/files/host_path.h"
#include "platform/posix/files/name_index.h"

namespace posixhost {
namespace {

// O_NONBLOCK keeps the open itself from waiting on a FIFO; it is cleared
// again once the file is known.
int HostFlags(int oflag) {
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (oflag & (RTL_O_WRONLY | RTL_O_RDWR)) {
    case RTL_O_WRONLY: flags |= O_WRONLY; break;
    case RTL_O_RDWR: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
  }
  if (oflag & RTL_O_EXCL) flags |= O_EXCL;
  if (oflag & RTL_O_NOFOLLOW) flags |= O_NOFOLLOW;
  if (oflag & RTL_O_APPEND) flags |= O_APPEND;
  return flags;
}

bool WantsWrite(int oflag) { return (oflag & (RTL_O_WRONLY | RTL_O_RDWR)) != 0; }

// Opens `hp` for creation: the base as it is, every directory below it and
// the file itself without following symbolic links. *created tells whether
// the file is new.
int OpenCreating(const HostPath& hp, int flags, mode_t mode, bool* created) {
  size_t baseLength = hp.baseLength == 0 ? 1 : hp.baseLength;
  std::string base = hp.path.substr(0, baseLength);
  std::string rest = hp.path.substr(baseLength);
  if (!rest.empty() && rest.find('/', 1) == std::string::npos && rest != "/") {
    // A name directly in the base: the base is followed as it is and the
    // name is not, which one open of the whole path does as well.
    int fd = ::open(hp.path.c_str(), (flags & ~O_NONBLOCK) | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    *created = fd != -1;
    if (fd == -1 && errno == EEXIST && !(flags & O_EXCL))
      fd = ::open(hp.path.c_str(), flags | O_NOFOLLOW);
    return fd;
  }
  int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir == -1) return -1;
  size_t i = 0;
  for (;;) {
    while (i < rest.size() && rest[i] == '/') ++i;
    size_t j = rest.find('/', i);
    if (j == std::string::npos) break;
    std::string component = rest.substr(i, j - i);
    int next = ::openat(dir, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    ::close(dir);
    if (next == -1) {
      errno = saved;
      return -1;
    }
    dir = next;
    i = j;
  }
  std::string name = rest.substr(i);
  if (name.empty()) {
    ::close(dir);
    errno = EISDIR;
    return -1;
  }
  // A new file is a regular file, never a FIFO: it needs no O_NONBLOCK.
  int fd = ::openat(dir, name.c_str(), (flags & ~O_NONBLOCK) | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  *created = fd != -1;
  if (fd == -1 && errno == EEXIST && !(flags & O_EXCL))
    fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW);
  int saved = errno;
  ::close(dir);
  errno = saved;
  return fd;
}

// The cause of this thread's last failed call, as the runtime's
// _doserrno keeps it.
thread_local APIRET lastFailure = NO_ERROR;

int Failed(APIRET code) {
  lastFailure = code;
  return -1;
}

int FailedWithErrno(const char* hostPath = nullptr) { return Failed(ErrnoToApiret(errno, hostPath)); }

int OpenMapped(const HostPath& hp, int oflag, int pmode) {
  int flags = HostFlags(oflag);
  int fd;
  bool created = false;
  if (oflag & RTL_O_CREAT) {
    // A normal file is readable and writable by all, as the umask allows;
    // without write permission it is read-only.
    mode_t mode = (pmode & RTL_S_IWRITE) ? 0666 : 0444;
    fd = OpenCreating(hp, flags, mode, &created);
  } else {
    fd = ::open(hp.path.c_str(), flags);
  }
  if (fd == -1) return -1;
  if (created) {
    NoteNameAdded(hp.path);
    return fd;  // new, empty, regular and writable: nothing to check or cut
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  bool readOnly = ok && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
  bool refused = !ok || (WantsWrite(oflag) && readOnly) ||
                 ((oflag & RTL_O_CREAT) && !S_ISREG(st.st_mode)) ||
                 ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == -1;
  if (refused) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  // Cut only after the read-only test, so a read-only file keeps its bytes.
  // An empty file is left alone: cutting a file just made costs a flush of
  // it on close on some file systems, for nothing.
  if ((oflag & RTL_O_TRUNC) && WantsWrite(oflag) && S_ISREG(st.st_mode) && st.st_size > 0 &&
      ::ftruncate(fd, 0) != 0) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

}  // namespace

int HostFiles::open(const char* path, int oflag, int pmode) {
  HostPath hp;
  APIRET rc = MapPath(path, &hp);
  if (rc != NO_ERROR) return Failed(rc);
  int fd = OpenMapped(hp, oflag, pmode);
  return fd == -1 ? FailedWithErrno(hp.path.c_str()) : fd;
}

int HostFiles::read(int fd, void* buf, unsigned count) {
  if (count > INT_MAX) count = INT_MAX;
  for (;;) {
    ssize_t n = ::read(fd, buf, count);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return FailedWithErrno();
  }
}

int HostFiles::write(int fd, const void* buf, unsigned count) {
  if (count > INT_MAX) return Failed(ERROR_INVALID_PARAMETER);
  const char* p = static_cast<const char*>(buf);
  unsigned done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // A full disk shows as 0 or ENOSPC (EFBIG at a file-size limit): the
    // write is short.
    if (n == 0) return Failed(ERROR_DISK_FULL);
    if (n < 0) return FailedWithErrno();
    done += static_cast<unsigned>(n);
  }
  return static_cast<int>(count);
}

long HostFiles::lseek(int fd, long offset, int origin) {
  int whence;
  switch (origin) {
    case RTL_SEEK_SET: whence = SEEK_SET; break;
    case RTL_SEEK_CUR: whence = SEEK_CUR; break;
    case RTL_SEEK_END: whence = SEEK_END; break;
    default: return Failed(ERROR_INVALID_PARAMETER);
  }
  off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
  return r == static_cast<off_t>(-1) ? FailedWithErrno() : static_cast<long>(r);
}

long HostFiles::tell(int fd) { return lseek(fd, 0, RTL_SEEK_CUR); }

long HostFiles::filelength(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return FailedWithErrno();
  return static_cast<long>(st.st_size);
}

int HostFiles::close(int fd) { return ::close(fd) == 0 ? 0 : FailedWithErrno(); }

int HostFiles::unlink(const char* path) {
  HostPath hp;
  APIRET rc = MapPath(path, &hp);
  if (rc != NO_ERROR) return Failed(rc);
  if (::unlink(hp.path.c_str()) != 0) return FailedWithErrno(hp.path.c_str());
  NoteNameRemoved(hp.path);
  return 0;
}

void* HostFiles::malloc(size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) Failed(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

void HostFiles::free(void* block) { std::free(block); }

APIRET HostFiles::lastError() { return lastFailure; }

}  // namespace posixhost
