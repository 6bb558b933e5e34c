// A Files double that forwards to another implementation (normally the
// host's) and can make the n-th allocation, open, read, seek, write or close
// fail, once or from then on. It counts every call and logs allocations and
// frees in order, so tests can check who released what, and when.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/forwarding.h"

namespace zptest {

enum class FaultCall { ALLOC, OPEN, READ, SEEK, WRITE, CLOSE };

class FaultFiles : public platform::ForwardingFiles {
 public:
  explicit FaultFiles(platform::Files* target) : ForwardingFiles(target) {}

  // Makes the n-th call of the kind (1 = the next one, counted from now)
  // fail; with `persistent`, every later call of that kind fails too. A
  // failing allocation gives null, any other call -1.
  void failAt(FaultCall call, unsigned n, bool persistent = false);
  void clearFaults();
  // Whether a planned fault has fired since it was planned.
  bool fired() const { return fired_; }

  // Calls of the kind since construction (or resetCounts), failed ones
  // included.
  unsigned count(FaultCall call) const { return counts_[static_cast<int>(call)]; }
  void resetCounts();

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

 private:
  struct Plan {
    unsigned at = 0;  // call number that fails, 0 for none
    bool persistent = false;
  };
  // Counts the call and tells whether it is to fail.
  bool shouldFail(FaultCall call);

  unsigned counts_[6] = {};
  Plan plans_[6];
  bool fired_ = false;
  std::vector<AllocEvent> log_;
  std::vector<std::pair<void*, size_t>> live_;
  std::vector<unsigned> readSizes_;
  std::vector<unsigned> writeSizes_;
};

}  // namespace zptest
