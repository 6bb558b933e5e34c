// Reading an input file for the writer, straight from its descriptor.
#include "tools/zpa/create/input_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zpa {

// Feeds one file to the writer: read() opens it on the first call and closes it at end of file,
// and rewind() resets that state for another pass, but refuses once a failure is recorded.
InputSource::~InputSource() {
  if (fd_ != -1) ::close(fd_);
}

bool InputSource::fail(int err) {
  if (failure_ != nullptr && !failure_->failed) *failure_ = InputFailure{path_, err, true};
  return false;
}

bool InputSource::rewind() {
  if (failure_ != nullptr && failure_->failed) return false;
  if (fd_ != -1) {
    ::close(fd_);
    fd_ = -1;
  }
  done_ = false;
  position_ = 0;
  return true;
}

bool InputSource::read(void* buf, size_t size, size_t* got) {
  *got = 0;
  if (done_) return true;
  if (fd_ == -1) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ == -1) return fail(errno);
  }
  ssize_t n;
  do {
    n = ::read(fd_, buf, size);
  } while (n == -1 && errno == EINTR);
  if (n == -1) return fail(errno);
  if (n == 0) {
    ::close(fd_);
    fd_ = -1;
    done_ = true;
    return true;
  }
  *got = static_cast<size_t>(n);
  position_ += *got;
  // True only beyond the furthest byte already reported: after a rewind at 100, a read ending at
  // 150 advances the bar by 50.
  if (position_ > counted_) {
    if (progress_ != nullptr) progress_->advance(position_ - counted_);
    counted_ = position_;
  }
  return true;
}

}  // namespace zpa
