// The read-ahead buffer of the archive file (see archive_reads.h).
#include "tools/zpa/archive_reads.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/os2.h"

namespace zpa {
namespace {

// Large enough for the headers and data of a few hundred small entries,
// small enough to stay in a core's cache while the reader copies from it.
constexpr size_t READ_AHEAD = 256 * 1024;
// Reads of this size or more skip the buffer: copying them would cost more
// than the system call saved.
constexpr size_t DIRECT_READ = 64 * 1024;

}  // namespace

ArchiveReads::ArchiveReads(platform::Files* host) : ForwardingFiles(host) {}

void ArchiveReads::watch(int fd) {
  fd_ = fd;
  position_ = 0;
  held_ = 0;
  if (fd != -1) {
    long at = target_->tell(fd);
    position_ = at < 0 ? 0 : at;
    if (buffer_.empty()) buffer_.resize(READ_AHEAD);
  }
}

long ArchiveReads::readAt(void* buf, size_t count, int64_t position) {
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(fd_, static_cast<uint8_t*>(buf) + got, count - got,
                        static_cast<off_t>(position + static_cast<int64_t>(got)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

int ArchiveReads::read(int fd, void* buf, unsigned count) {
  if (fd != fd_ || fd_ == -1) return ForwardingFiles::read(fd, buf, count);
  if (count > INT_MAX) count = INT_MAX;
  int64_t end = bufferStart_ + static_cast<int64_t>(held_);
  bool buffered = position_ >= bufferStart_ && position_ + count <= end;
  if (!buffered && count < DIRECT_READ) {
    long n = readAt(buffer_.data(), buffer_.size(), position_);
    if (n < 0) held_ = 0;
    if (n >= 0) {
      bufferStart_ = position_;
      held_ = static_cast<size_t>(n);
      buffered = true;
    }
  }
  long n;
  if (buffered) {
    int64_t behind = bufferStart_ + static_cast<int64_t>(held_) - position_;
    n = behind < static_cast<int64_t>(count) ? static_cast<long>(behind) : static_cast<long>(count);
    if (n < 0) n = 0;
    std::memcpy(buf, buffer_.data() + (position_ - bufferStart_), static_cast<size_t>(n));
  } else {
    n = readAt(buf, count, position_);
  }
  if (n < 0) {
    // Once more through the platform, from the same place, so that the
    // failure carries the platform's own code.
    if (ForwardingFiles::lseek(fd, static_cast<long>(position_), RTL_SEEK_SET) == -1) return -1;
    int again = ForwardingFiles::read(fd, buf, count);
    if (again > 0) position_ += again;
    return again;
  }
  position_ += n;
  return static_cast<int>(n);
}

long ArchiveReads::lseek(int fd, long offset, int origin) {
  if (fd != fd_ || fd_ == -1) return ForwardingFiles::lseek(fd, offset, origin);
  if (origin == RTL_SEEK_CUR) {
    offset = static_cast<long>(position_ + offset);
    origin = RTL_SEEK_SET;
  }
  if (origin == RTL_SEEK_SET && offset >= 0) {
    position_ = offset;
    return offset;
  }
  // What needs the file's length or fails: the platform says.
  long r = ForwardingFiles::lseek(fd, offset, origin);
  if (r >= 0) position_ = r;
  return r;
}

long ArchiveReads::tell(int fd) {
  if (fd != fd_ || fd_ == -1) return ForwardingFiles::tell(fd);
  return static_cast<long>(position_);
}

int ArchiveReads::close(int fd) {
  if (fd == fd_ && fd_ != -1) watch(-1);
  return ForwardingFiles::close(fd);
}

}  // namespace zpa
