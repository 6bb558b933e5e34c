// A Files double that forwards to another implementation (normally the
// host's) and can make the n-th allocation, open, read, seek, write or close
// fail, once or from then on, by its fault plan. It counts those calls and
// logs allocations and frees in order, so tests can check who released
// what, and when. Its calls are safe from several threads: the logs are
// kept under a lock (read them once the calls are over), and the cause of
// an injected fault is kept per thread, as the platform keeps its last
// error.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/forwarding.h"
#include "tests/support/fault_plan.h"

namespace zptest {

class FaultFiles : public platform::ForwardingFiles, public FaultPlan {
 public:
  explicit FaultFiles(platform::Files* target) : ForwardingFiles(target) {}

  // The plan (fault_plan.h) counts and fails "malloc", "open", "read",
  // "lseek", "write" and "close". A failing allocation gives null, any
  // other call -1. ResetCallCounts also forgets the read and write sizes.
  void ResetCallCounts();

  // One allocation or free, in call order. Frees of null are not logged.
  struct AllocEvent {
    bool isFree;
    void* address;
    size_t size;  // for a free: the size the block was allocated with
  };
  const std::vector<AllocEvent>& allocLog() const { return log_; }
  void clearAllocLog() { log_.clear(); }
  // Blocks allocated through this double and not yet freed.
  size_t liveBlocks() const { return live_.size(); }

  // The sizes of reads and writes asked for, in order.
  const std::vector<unsigned>& readSizes() const { return readSizes_; }
  const std::vector<unsigned>& writeSizes() const { return writeSizes_; }

  int open(const char* path, int oflag, int pmode) override;
  int read(int fd, void* buf, unsigned count) override;
  int write(int fd, const void* buf, unsigned count) override;
  long lseek(int fd, long offset, int origin) override;
  int close(int fd) override;
  void* malloc(size_t size) override;
  void free(void* block) override;
  // The planned fault's code after a call this double failed, else the
  // target's answer.
  APIRET lastError() override {
    return injected_ != 0 ? injected_ : ForwardingFiles::lastError();
  }

 private:
  bool Fails(const char* operation) {
    uint32_t code;
    bool fails = Faulted(operation, &code);
    injected_ = fails ? (code != 0 ? code : FAULTED_CALL_CODE) : 0;
    return fails;
  }

  inline static thread_local uint32_t injected_ = 0;

  std::mutex logLock_;
  std::vector<AllocEvent> log_;
  std::vector<std::pair<void*, size_t>> live_;
  std::vector<unsigned> readSizes_;
  std::vector<unsigned> writeSizes_;
};

}  // namespace zptest
