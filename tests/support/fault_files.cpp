// The fault-injecting Files double.
#include "tests/support/fault_files.h"

#include <algorithm>

namespace zptest {

void FaultFiles::failAt(FaultCall call, unsigned n, bool persistent) {
  Plan& p = plans_[static_cast<int>(call)];
  p.at = counts_[static_cast<int>(call)] + n;
  p.persistent = persistent;
  fired_ = false;
}

void FaultFiles::clearFaults() {
  for (Plan& p : plans_) p = Plan();
}

void FaultFiles::resetCounts() {
  for (int i = 0; i < 6; ++i) {
    // Keep planned faults pointing at the same future call.
    if (plans_[i].at != 0) plans_[i].at = plans_[i].at > counts_[i] ? plans_[i].at - counts_[i] : 1;
    counts_[i] = 0;
  }
  readSizes_.clear();
  writeSizes_.clear();
}

bool FaultFiles::shouldFail(FaultCall call) {
  int i = static_cast<int>(call);
  unsigned n = ++counts_[i];
  const Plan& p = plans_[i];
  bool fail = p.at != 0 && (n == p.at || (p.persistent && n > p.at));
  if (fail) fired_ = true;
  return fail;
}

int FaultFiles::open(const char* path, int oflag, int pmode) {
  if (shouldFail(FaultCall::OPEN)) return -1;
  return ForwardingFiles::open(path, oflag, pmode);
}

int FaultFiles::read(int fd, void* buf, unsigned count) {
  readSizes_.push_back(count);
  if (shouldFail(FaultCall::READ)) return -1;
  return ForwardingFiles::read(fd, buf, count);
}

int FaultFiles::write(int fd, const void* buf, unsigned count) {
  writeSizes_.push_back(count);
  if (shouldFail(FaultCall::WRITE)) return -1;
  return ForwardingFiles::write(fd, buf, count);
}

long FaultFiles::lseek(int fd, long offset, int origin) {
  if (shouldFail(FaultCall::SEEK)) return -1;
  return ForwardingFiles::lseek(fd, offset, origin);
}

int FaultFiles::close(int fd) {
  if (shouldFail(FaultCall::CLOSE)) {
    // The descriptor is released all the same, as a failing close does.
    ForwardingFiles::close(fd);
    return -1;
  }
  return ForwardingFiles::close(fd);
}

void* FaultFiles::malloc(size_t size) {
  if (shouldFail(FaultCall::ALLOC)) return nullptr;
  void* block = ForwardingFiles::malloc(size);
  if (block != nullptr) {
    log_.push_back({false, block, size});
    live_.emplace_back(block, size);
  }
  return block;
}

void FaultFiles::free(void* block) {
  if (block == nullptr) return;
  auto it = std::find_if(live_.begin(), live_.end(),
                         [block](const std::pair<void*, size_t>& b) { return b.first == block; });
  size_t size = 0;
  if (it != live_.end()) {
    size = it->second;
    live_.erase(it);
  }
  log_.push_back({true, block, size});
  ForwardingFiles::free(block);
}

}  // namespace zptest
