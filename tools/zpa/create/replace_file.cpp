// The temporary archive file, its buffered writes and its final rename.
// The signal handler only unlinks a path kept in a static buffer and
// re-raises, which is all that is safe inside a handler.
#include "tools/zpa/create/replace_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zpa {
namespace {

// Gathers the archive in a buffer in front of a temporary file, then either renames that file over
// the target or copies it to a descriptor and deletes it. The content is the first flushed_ bytes
// on disk followed by buffer_, a split that append, patch and truncate all respect. create() has
// to come first, and the first error sticks: these three and both endings then return false. A
// static copy of the temporary path lets the signal handler unlink the file.
constexpr size_t BUFFER_SIZE = 1 << 20;
const int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

char pendingTemp[4096];

extern "C" void RemoveTempAndDie(int sig) {
  RemovePendingTemporaryFile();
  // The default action is restored first, so that the raised signal ends the process as that
  // signal would instead of entering this handler again.
  signal(sig, SIG_DFL);
  raise(sig);
}

void SetPending(const std::string& path) {
  // Blocked while the buffer changes, so the handler never sees half a path.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  // The longest path that fits has 4095 characters plus the NUL; a longer one empties the buffer,
  // as an empty path does, and then nothing is unlinked.
  if (path.size() < sizeof pendingTemp) {
    std::memcpy(pendingTemp, path.c_str(), path.size() + 1);
  } else {
    pendingTemp[0] = '\0';
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

void RemovePendingTemporaryFile() {
  if (pendingTemp[0] != '\0') unlink(pendingTemp);
}

ReplacementFile::~ReplacementFile() { discard(); }

bool ReplacementFile::create(const std::string& target) {
  target_ = target;
  // rename() cannot cross file systems, so the file is made beside the target: out/a gives
  // out/.zpa-XXXXXX, and a bare a gives ./.zpa-XXXXXX.
  std::string pattern = DirectoryOf(target) + "/.zpa-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  for (int sig : CLEANUP_SIGNALS) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = RemoveTempAndDie;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  if (fd_ == -1) return fail(errno);
  temp_ = name.data();
  SetPending(temp_);
  buffer_.reserve(BUFFER_SIZE);
  return true;
}

bool ReplacementFile::writeAt(uint64_t offset, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n == -1 && errno == EINTR) continue;
    if (n == -1) return fail(errno);
    // Without progress the loop would never end, so a write of nothing counts as a full disk.
    if (n == 0) return fail(ENOSPC);
    p += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool ReplacementFile::writeOut(const void* data, size_t size) {
  if (!writeAt(flushed_, data, size)) return false;
  // Only a start: a failure shows again in commit()'s fsync.
  if (writeBack_)
    sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
  flushed_ += size;
  return true;
}

bool ReplacementFile::flush() {
  if (buffer_.empty()) return true;
  if (!writeOut(buffer_.data(), buffer_.size())) return false;
  buffer_.clear();
  return true;
}

bool ReplacementFile::append(const void* data, size_t size) {
  if (fd_ == -1 || err_ != 0) return false;
  if (buffer_.size() + size > BUFFER_SIZE && !flush()) return false;
  // The buffer is empty here, because any buffered byte plus such a block exceeds BUFFER_SIZE and
  // was flushed above; the direct write therefore keeps the byte order.
  if (size >= BUFFER_SIZE) return writeOut(data, size);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  buffer_.insert(buffer_.end(), p, p + size);
  return true;
}

bool ReplacementFile::patch(uint64_t offset, const void* data, size_t size) {
  if (fd_ == -1 || err_ != 0 || offset > position() || size > position() - offset) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // A range may straddle both parts: with flushed_ at 1000, 8 bytes at offset 996 put 4 in the
  // file and 4 at the start of the buffer.
  if (offset < flushed_) {
    size_t onDisk = static_cast<size_t>(std::min<uint64_t>(size, flushed_ - offset));
    if (!writeAt(offset, p, onDisk)) return false;
    p += onDisk;
    size -= onDisk;
    offset += onDisk;
  }
  if (size > 0) std::memcpy(buffer_.data() + (offset - flushed_), p, size);
  return true;
}

bool ReplacementFile::truncate(uint64_t size) {
  if (fd_ == -1 || err_ != 0 || size > position()) return false;
  // With 1000 bytes flushed and 200 buffered, a cut to 1100 only shrinks the buffer to 100; a cut
  // to 600 empties it and shortens the file.
  if (size >= flushed_) {
    buffer_.resize(static_cast<size_t>(size - flushed_));
    return true;
  }
  buffer_.clear();
  if (ftruncate(fd_, static_cast<off_t>(size)) != 0) return fail(errno);
  flushed_ = size;
  return true;
}

bool ReplacementFile::commit(mode_t mode) {
  if (fd_ == -1 || err_ != 0) return false;
  if (!flush()) return false;
  // The data has to be durable before the rename, or a crash could leave the target's name on
  // incomplete content.
  if (fsync(fd_) != 0) return fail(errno);
  if (fchmod(fd_, mode) != 0) return fail(errno);
  int fd = fd_;
  // Cleared before close(), so that discard() cannot close the same number twice; temp_ stays set
  // until the rename succeeds, so a failure still gets the file unlinked.
  fd_ = -1;
  if (close(fd) != 0) return fail(errno);
  if (rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
  temp_.clear();
  SetPending("");
  return true;
}

bool ReplacementFile::sendTo(int fd) {
  if (fd_ == -1 || err_ != 0) return false;
  if (!flush()) return false;
  // A reader that goes away gives EPIPE, reported as such, instead of a
  // signal that would leave the temporary file behind.
  struct sigaction ignore, old;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  bool ok = copyTo(fd);
  sigaction(SIGPIPE, &old, nullptr);
  if (!ok) return false;
  discard();
  return true;
}

bool ReplacementFile::copyTo(int fd) {
  std::vector<uint8_t> buf(BUFFER_SIZE);
  for (uint64_t offset = 0; offset < flushed_;) {
    ssize_t n = pread(fd_, buf.data(), buf.size(), static_cast<off_t>(offset));
    if (n == -1 && errno == EINTR) continue;
    if (n <= 0) return fail(n == 0 ? EIO : errno);
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(fd, buf.data() + done, static_cast<size_t>(n - done));
      if (w == -1 && errno == EINTR) continue;
      if (w <= 0) return fail(w == 0 ? EIO : errno);
      done += w;
    }
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

void ReplacementFile::discard() {
  if (fd_ != -1) {
    close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
    // Cleared only after the unlink, so that a signal arriving in between still finds the path.
    SetPending("");
  }
}

}  // namespace zpa
