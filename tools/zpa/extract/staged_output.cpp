// The file of each entry (new under its name, or temporary beside an
// existing one), its refusals by name, and its commit.
#include "tools/zpa/extract/staged_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "tools/zpa/interrupt.h"
#include "tools/zpa/output_names.h"

namespace zpa {
namespace {

// Both the new file and the temporary one: only where nothing stands.
constexpr int CREATE_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t TEMP_MODE = 0600;  // private until it is complete

// The temporary names of a run: a random part drawn once, then a count.
std::string TempName() {
  static std::string base;
  static unsigned long count = 0;
  if (base.empty()) {
    static const char DIGITS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
      struct timespec t;
      clock_gettime(CLOCK_REALTIME, &t);
      uint64_t x = static_cast<uint64_t>(t.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32);
      for (unsigned char& b : bytes) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        b = static_cast<unsigned char>(x >> 56);
      }
    }
    for (unsigned char b : bytes) base += DIGITS[b % (sizeof DIGITS - 1)];
  }
  return ".zpa-" + base + "-" + std::to_string(++count);
}


// A file system that cannot hold the name says so in one of these.
bool NameRefused(int err) { return err == EINVAL || err == EILSEQ || err == ENAMETOOLONG; }

std::string ExistingWhat(mode_t mode) {
  if (S_ISLNK(mode)) return "is a symbolic link; it is left as it is and not followed";
  if (S_ISDIR(mode)) return "exists as a directory; the file of that name is not extracted";
  return "exists and is not a regular file; it is left as it is";
}

}  // namespace

StagedOutput::StagedOutput(platform::Files* host, TargetTree* tree, StagedSettings settings)
    : ForwardingFiles(host), tree_(tree), settings_(std::move(settings)) {}

StagedOutput::~StagedOutput() { endEntry(); }

int StagedOutput::refuse(OutputState state, const std::string& words, int err) {
  state_ = state;
  refusal_ = words;
  refusalErr_ = err;
  errno = err != 0 ? err : EACCES;
  return -1;
}

int StagedOutput::open(const char* path, int oflag, int pmode) {
  if ((oflag & RTL_O_CREAT) == 0) return ForwardingFiles::open(path, oflag, pmode);
  endEntry();
  state_ = OutputState::NONE;
  path_ = path;
  hostPath_.clear();
  refusal_.clear();
  refusalErr_ = writeErr_ = 0;

  if (InterruptSignal() != 0) return refuse(OutputState::INTERRUPTED, "", EINTR);
  if (stopped_ || (settings_.selected && !settings_.selected(path_)))
    return refuse(OutputState::NOT_SELECTED, "", 0);
  std::string problem = OutputNameProblem(path_);
  if (!problem.empty()) return refuse(OutputState::REFUSED, problem, 0);

  if (settings_.toStdout) {
    hostPath_ = "-";
    fd_ = dup(STDOUT_FILENO);
    if (fd_ == -1) return refuse(OutputState::REFUSED, "standard output cannot be used", errno);
    state_ = OutputState::OPEN;
    return fd_;
  }

  TargetTree::Place place;
  int err = 0;
  std::string where;
  if (!tree_->locate(PathComponents(path_), &place, &err, &where)) {
    hostPath_ = where;
    std::string entry = "; the entry " + Printable(path_) + " is not extracted";
    if (err == ELOOP)
      return refuse(OutputState::REFUSED, "is a symbolic link, which is never followed" + entry, 0);
    if (err == ENOTDIR)
      return refuse(OutputState::REFUSED, "is a file where a directory is needed" + entry, 0);
    if (NameRefused(err))
      return refuse(OutputState::REFUSED, "the name is not allowed here" + entry, err);
    return refuse(OutputState::REFUSED, "the directory cannot be made or opened" + entry, err);
  }
  hostPath_ = tree_->hostPath(place, place.name);
  dirKey_ = place.dirKey;
  finalName_ = place.name;
  int dirFd = place.dirFd;  // the tree's, open until its next lookup

  if (!place.exists) {
    // Nothing there: the file is made under its name, and only if that
    // name is still free; its mode is the final one from the start.
    int fd = openat(dirFd, finalName_.c_str(), CREATE_FLAGS, settings_.fileMode);
    if (fd != -1) {
      // A second signal between the open and this line would leave the
      // file: a window of one instruction's worth, against never removing
      // a name that someone else made.
      SetPending(dirFd, finalName_.c_str());
      dirFd_ = dirFd;
      fd_ = fd;
      madeName_ = finalName_;
      atFinalName_ = true;
      state_ = OutputState::OPEN;
      return fd_;
    }
    int e = errno;
    if (NameRefused(e))
      return refuse(OutputState::REFUSED, "the name is not allowed here; the file is not extracted",
                    e);
    if (e != EEXIST) return refuse(OutputState::REFUSED, "cannot be created", e);
    // Made by someone else since the directory was read: judged below as
    // any file that was there.
  }

  struct stat st;
  if (fstatat(dirFd, finalName_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return refuse(OutputState::REFUSED, "cannot be examined", errno);
  if (!S_ISREG(st.st_mode)) return refuse(OutputState::REFUSED, ExistingWhat(st.st_mode), 0);
  if (st.st_dev == settings_.archiveDevice && st.st_ino == settings_.archiveInode)
    return refuse(OutputState::REFUSED,
                  "is the archive being read; its entry of that name is not extracted", 0);
  if (settings_.existing == ExistingPolicy::SKIP) return refuse(OutputState::SKIPPED, "", 0);
  if (settings_.existing == ExistingPolicy::KEEP)
    return refuse(OutputState::KEPT, "exists; it is kept as it is (--keep-old-files)", 0);
  if ((st.st_mode & S_IWUSR) == 0)
    return refuse(OutputState::READ_ONLY, "is read-only; it is left as it is", 0);
  dirFd_ = dirFd;
  return openTemp();
}

int StagedOutput::openTemp() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TempName();
    int fd = openat(dirFd_, name.c_str(), CREATE_FLAGS, TEMP_MODE);
    if (fd == -1 && errno == EEXIST) continue;
    if (fd == -1) {
      int e = errno;
      dirFd_ = -1;
      return refuse(OutputState::REFUSED, "cannot be created", e);
    }
    SetPending(dirFd_, name.c_str());
    fd_ = fd;
    madeName_ = name;
    atFinalName_ = false;
    state_ = OutputState::OPEN;
    return fd_;
  }
  dirFd_ = -1;
  return refuse(OutputState::REFUSED, "cannot be created", EEXIST);
}

int StagedOutput::write(int fd, const void* buf, unsigned count) {
  if (fd != fd_ || fd_ == -1) return ForwardingFiles::write(fd, buf, count);
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < count) {
    if (InterruptSignal() != 0) {
      writeErr_ = EINTR;
      return -1;
    }
    ssize_t n = ::write(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      writeErr_ = n == 0 ? ENOSPC : errno;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  if (settings_.written) settings_.written(count);
  return static_cast<int>(count);
}

int StagedOutput::close(int fd) {
  if (fd != fd_ || fd_ == -1) return ForwardingFiles::close(fd);
  // A file stays open for commit(), which sets its times through the
  // descriptor; standard output is done with here.
  if (!settings_.toStdout) return 0;
  fd_ = -1;
  if (::close(fd) != 0) {
    if (writeErr_ == 0) writeErr_ = errno;
    return -1;
  }
  return 0;
}

int StagedOutput::unlink(const char* path) {
  if (path_ != path || state_ != OutputState::OPEN) return ForwardingFiles::unlink(path);
  removeMade();
  state_ = InterruptSignal() != 0 ? OutputState::INTERRUPTED : OutputState::DISCARDED;
  return 0;
}

void StagedOutput::removeMade() {
  if (fd_ != -1) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!madeName_.empty()) {
    unlinkat(dirFd_, madeName_.c_str(), 0);
    ClearPending();
    madeName_.clear();
  }
  dirFd_ = -1;
}

bool StagedOutput::commit(uint32_t modified, uint32_t accessed, bool* timesSet) {
  *timesSet = true;
  if (state_ != OutputState::OPEN) return false;
  if (settings_.toStdout) {
    state_ = OutputState::NONE;
    return true;
  }
  auto fail = [this](const std::string& words, int err) {
    removeMade();
    refuse(OutputState::REFUSED, words, err);
    return false;
  };
  if (InterruptSignal() != 0) {
    removeMade();
    state_ = OutputState::INTERRUPTED;
    return false;
  }
  if (modified != 0 || accessed != 0) {
    struct timespec times[2];
    times[0].tv_nsec = times[1].tv_nsec = 0;
    times[0].tv_sec = static_cast<time_t>(accessed != 0 ? accessed : modified);
    times[1].tv_sec = static_cast<time_t>(modified != 0 ? modified : accessed);
    if (futimens(fd_, times) != 0) *timesSet = false;
  }
  // The temporary file was private while it was written.
  if (!atFinalName_ && fchmod(fd_, settings_.fileMode) != 0)
    return fail("cannot be written; the file is not extracted", errno);
  // A failed close may be the first word of a failed write (a network file
  // system reports them late): the file then does not count.
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR)
    return fail("cannot be written; the file is not extracted", errno);

  if (!atFinalName_) {
    const char* temp = madeName_.c_str();
    const char* final = finalName_.c_str();
    // What stands at the name is judged again right before the rename, as
    // it may have changed while the data were written.
    struct stat st;
    bool now = fstatat(dirFd_, final, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (now && !S_ISREG(st.st_mode)) return fail(ExistingWhat(st.st_mode), 0);
    if (now && st.st_dev == settings_.archiveDevice && st.st_ino == settings_.archiveInode)
      return fail("is the archive being read; its entry of that name is not extracted", 0);
    if (renameat(dirFd_, temp, dirFd_, final) != 0) {
      if (NameRefused(errno))
        return fail("the name is not allowed here; the file is not extracted", errno);
      return fail("cannot take the extracted file's place", errno);
    }
  }
  ClearPending();
  madeName_.clear();
  TargetTree::Place place;
  place.dirKey = dirKey_;
  tree_->noteCreated(place, finalName_);
  dirFd_ = -1;
  state_ = OutputState::NONE;
  return true;
}

void StagedOutput::endEntry() {
  if (fd_ != -1 || !madeName_.empty() || dirFd_ != -1) removeMade();
  state_ = OutputState::NONE;
}

}  // namespace zpa
