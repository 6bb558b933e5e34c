// The fault-injecting Files double.
#include "tests/support/fault_files.h"

#include <algorithm>

namespace zptest {

// Calls other than free first ask the inherited plan, which counts them, and go on to the target
// only when no fault is due; close reaches it either way. Sizes and allocation events are kept
// under one lock, which is not held while the target runs.
void FaultFiles::ResetCallCounts() {
  FaultPlan::ResetCallCounts();
  std::lock_guard<std::mutex> hold(logLock_);
  readSizes_.clear();
  writeSizes_.clear();
}

int FaultFiles::open(const char* path, int oflag, int pmode) {
  if (Fails("open")) return -1;
  return ForwardingFiles::open(path, oflag, pmode);
}

int FaultFiles::read(int fd, void* buf, unsigned count) {
  {
    // Recorded before the fault is decided, so a read made to fail still shows its size.
    std::lock_guard<std::mutex> hold(logLock_);
    readSizes_.push_back(count);
  }
  if (Fails("read")) return -1;
  return ForwardingFiles::read(fd, buf, count);
}

int FaultFiles::write(int fd, const void* buf, unsigned count) {
  {
    std::lock_guard<std::mutex> hold(logLock_);
    writeSizes_.push_back(count);
  }
  if (Fails("write")) return -1;
  return ForwardingFiles::write(fd, buf, count);
}

long FaultFiles::lseek(int fd, long offset, int origin) {
  if (Fails("lseek")) return -1;
  return ForwardingFiles::lseek(fd, offset, origin);
}

int FaultFiles::close(int fd) {
  if (Fails("close")) {
    // The descriptor is released all the same, as a failing close does.
    ForwardingFiles::close(fd);
    return -1;
  }
  return ForwardingFiles::close(fd);
}

void* FaultFiles::malloc(size_t size) {
  if (Fails("malloc")) return nullptr;
  void* block = ForwardingFiles::malloc(size);
  // A null from the target leaves neither a log entry nor a live block.
  if (block != nullptr) {
    std::lock_guard<std::mutex> hold(logLock_);
    log_.push_back({false, block, size});
    live_.emplace_back(block, size);
  }
  return block;
}

void FaultFiles::free(void* block) {
  if (block == nullptr) return;
  // The entry goes before the block does: once freed, its address could be handed to another
  // thread's malloc and be listed twice.
  std::unique_lock<std::mutex> hold(logLock_);
  auto it = std::find_if(live_.begin(), live_.end(),
                         [block](const std::pair<void*, size_t>& b) { return b.first == block; });
  size_t size = 0;
  if (it != live_.end()) {
    size = it->second;
    live_.erase(it);
  }
  log_.push_back({true, block, size});
  hold.unlock();
  ForwardingFiles::free(block);
}

}  // namespace zptest
