// DosEmptyDirTree on the host: the removal of whatever an installer left in
// a directory. It walks by directory handles (openat, unlinkat) with one
// directory open at a time and a small record per level on the heap, so
// that neither the depth of a tree, nor the length of its paths, nor the
// count of open descriptors limits it, and no hostile tree can exhaust the
// stack. It climbs back through "..", checked to be the directory it came
// down from, and reads that one on from just after the name it went down
// at, so a directory of many subdirectories is read once, not once per
// subdirectory. Once such a read reaches the end, one more read from the
// start finds whatever the directory's positions may have hidden after the
// removals (not every file system keeps them still): what stayed comes
// first, in the order the directory keeps, and is passed over by count.
// Nothing on another mount is entered or removed: the device and,
// where the kernel tells it, the mount id (a bind mount of the same file
// system has the same device) must be the top's. The case-folded name index
// sees the change by the directories' change times, as it sees any change
// made behind its back.
//
// Written with plain blocks rather than containers: it is linked into the
// stub, whose size is counted.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/posix/errno_codes.h"
#include "platform/posix/files/host_files.h"
#include "platform/posix/files/host_path.h"

namespace posixhost {
namespace {

struct Node {
  uint64_t dev;    // major and minor
  uint64_t ino;
  uint64_t mount;  // 0: not told
  uint32_t mode;
  uint32_t uid;
};

// What `name` in `at` is, never through a link ("" with AT_EMPTY_PATH:
// `at`). The kernel's statx, called directly: it tells the mount id.
bool Inspect(int at, const char* name, Node* n) {
  struct statx sx;
  int flags = AT_SYMLINK_NOFOLLOW | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
  if (syscall(SYS_statx, at, name, flags,
              STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_MNT_ID, &sx) != 0)
    return false;
  n->dev = (uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
  n->ino = sx.stx_ino;
  n->mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
  n->mode = sx.stx_mode;
  n->uid = sx.stx_uid;
  return true;
}

bool Same(const Node& a, const Node& b) { return a.dev == b.dev && a.ino == b.ino; }

// The entries as the kernel gives them (getdents64).
struct KernelDirent {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

// One directory on the way down.
struct Level {
  Level* up;
  Node node;
  size_t stayed;   // its names that stay; a new read finds them first
  int64_t resume;  // where its read goes on after a subdirectory; 0: none
  char name[256];  // in the level above; empty for the top
};

// Where a link cannot be spared (no /proc), the mode is set through the
// name just seen to be a directory: only the user could have swapped it.
int OpenDir(int at, const char* name, const Node& n) {
  mode_t open = (n.mode & 07777) | S_IRWXU;
  if ((n.mode & S_IRWXU) != S_IRWXU && fchmodat(at, name, open, AT_SYMLINK_NOFOLLOW) != 0 &&
      (errno != EOPNOTSUPP || fchmodat(at, name, open, 0) != 0))
    return -1;
  int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  Node now;
  if (fd >= 0 && (!Inspect(fd, "", &now) || !Same(now, n))) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

class TreeRemover {
 public:
  TreeRemover(char* stayed, ULONG size) : stayed_(stayed), size_(size) {}

  APIRET Run(const char* top, const char* keep) {
    Node node;
    if (!Inspect(AT_FDCWD, top, &node)) return ErrnoToApiret(errno, top);
    if (!S_ISDIR(node.mode) || node.uid != user_) return ERROR_ACCESS_DENIED;
    top_ = node;
    int fd = Enter(AT_FDCWD, top, node);
    if (fd < 0) return ErrnoToApiret(errno);
    while (fd >= 0) fd = Pass(fd, keep);
    return first_;
  }

 private:
  // Makes `name` of `at` the current level: its descriptor, or -1.
  int Enter(int at, const char* name, const Node& n) {
    Level* level = static_cast<Level*>(std::malloc(sizeof(Level)));
    int fd = level != nullptr ? OpenDir(at, name, n) : -1;
    if (fd < 0) {
      if (level == nullptr) errno = ENOMEM;
      std::free(level);
      return -1;
    }
    level->up = here_;
    level->node = n;
    level->stayed = 0;
    level->resume = 0;
    std::strncpy(level->name, here_ != nullptr ? name : "", sizeof level->name - 1);
    level->name[sizeof level->name - 1] = '\0';
    here_ = level;
    return fd;
  }

  // One read of the current level, from where it went down last or from
  // its start, taking what it can. The descriptor of the level current
  // afterwards: a directory entered, the level above once this one is
  // done, -1 at the end.
  int Pass(int fd, const char* keep) {
    alignas(8) char buf[8192];
    int64_t from = here_->resume;
    here_->resume = 0;
    bool goesOn = from != 0 && ::lseek(fd, from, SEEK_SET) == from;
    size_t skip = goesOn ? 0 : here_->stayed;
    long got = goesOn || ::lseek(fd, 0, SEEK_SET) == 0 ? 0 : -1;
    while (got == 0 && (got = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
      for (long at = 0; at < got;) {
        const KernelDirent* e = reinterpret_cast<const KernelDirent*>(buf + at);
        at += e->reclen;
        const char* name = e->name;
        bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
        if (dots || (skip > 0 && skip-- > 0)) continue;
        if (here_->up == nullptr && keep != nullptr && strcasecmp(name, keep) == 0) {
          ++here_->stayed;
          continue;
        }
        int64_t next = e->off;
        int now = Take(fd, name);
        if (now == fd) continue;
        // Went down: the read of this level goes on after the name.
        here_->up->resume = next;
        return now;
      }
      got = 0;
    }
    if (got < 0) Stays(ErrnoToApiret(errno), "");
    // A read that went on is followed by one from the start, which ends
    // the level unless it goes down again.
    return got == 0 && goesOn ? fd : Climb(fd);
  }

  // Removes `name` of the current level `fd`: anything but a directory as
  // a name, a directory by entering it (its descriptor is returned).
  int Take(int fd, const char* name) {
    Node n;
    if (!Inspect(fd, name, &n)) {
      if (errno != ENOENT) Stays(ErrnoToApiret(errno), name);
      return fd;
    }
    if (!S_ISDIR(n.mode)) {
      if (::unlinkat(fd, name, 0) != 0 && errno != ENOENT) Stays(ErrnoToApiret(errno), name);
      return fd;
    }
    // Another mount, or another's directory, is not the run's to remove.
    bool otherMount =
        n.dev != top_.dev || (n.mount != 0 && top_.mount != 0 && n.mount != top_.mount);
    if (otherMount || n.uid != user_) {
      Stays(ERROR_ACCESS_DENIED, name);
      return fd;
    }
    int child = Enter(fd, name, n);
    if (child < 0) {
      Stays(ErrnoToApiret(errno), name);
      return fd;
    }
    ::close(fd);
    return child;
  }

  // The current level is done: back to the one above, and the finished
  // directory removed from it. -1 once the top is done, or when ".." is no
  // longer the directory above (the tree was moved meanwhile).
  int Climb(int fd) {
    Level* done = here_;
    Level* up = done->up;
    int upFd = up != nullptr ? ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    Node n;
    bool back = upFd >= 0 && Inspect(upFd, "", &n) && Same(n, up->node);
    ::close(fd);
    if (!back) {
      if (up != nullptr) Stays(ERROR_ACCESS_DENIED, "");
      if (upFd >= 0) ::close(upFd);
      while (here_ != nullptr) {
        Level* above = here_->up;
        std::free(here_);
        here_ = above;
      }
      return -1;
    }
    here_ = up;
    if (::unlinkat(upFd, done->name, AT_REMOVEDIR) != 0 && errno != ENOENT)
      Stays(ErrnoToApiret(errno), done->name);
    std::free(done);
    return upFd;
  }

  // `name` of the current level stays (empty: the level itself). The first
  // such keeps its code, and its path below the top, its end kept when it
  // is cut: written from the end backwards.
  void Stays(APIRET code, const char* name) {
    if (name[0] != '\0') ++here_->stayed;
    if (first_ != NO_ERROR) return;
    first_ = code;
    if (stayed_ == nullptr || size_ == 0) return;
    char* at = stayed_ + size_ - 1;
    *at = '\0';
    bool cut = !Prepend(&at, name);
    for (Level* level = here_; !cut && level->up != nullptr; level = level->up)
      cut = !Prepend(&at, level->name);
    if (cut) std::memcpy(stayed_, "...", size_ > 3 ? 3 : size_ - 1);
    std::memmove(stayed_, at, std::strlen(at) + 1);
  }

  // Puts `part` and a separator before what *at holds; when they do not
  // fit, the end of them that does, and false.
  bool Prepend(char** at, const char* part) {
    size_t n = std::strlen(part);
    if (n == 0) return true;
    if (**at != '\0') {
      if (*at == stayed_) return false;
      *--*at = '\\';
    }
    size_t room = static_cast<size_t>(*at - stayed_);
    size_t fits = n < room ? n : room;
    *at -= fits;
    std::memcpy(*at, part + n - fits, fits);
    return fits == n;
  }

  char* stayed_;
  ULONG size_;
  uid_t user_ = geteuid();
  Node top_ = {};
  Level* here_ = nullptr;
  APIRET first_ = NO_ERROR;
};

}  // namespace

APIRET HostFiles::DosEmptyDirTree(const char* dir, const char* keep, char* stayed, ULONG size) {
  if (stayed != nullptr && size > 0) stayed[0] = '\0';
  if (dir == nullptr) return ERROR_INVALID_PARAMETER;
  HostPath hp;
  APIRET rc = MapPath(dir, &hp);
  if (rc != NO_ERROR) return rc;
  return TreeRemover(stayed, size).Run(hp.path.c_str(), keep);
}

}  // namespace posixhost
