// The reader's calls on the archive file, served from a read-ahead buffer.
// The reader moves through the archive by seek and read, header by header
// and entry by entry; for an archive of many small files that would be two
// system calls for each header and one more for each entry's data. Here the
// position is kept in zpa, small reads come from one large read of the file
// ahead (pread, so the descriptor's own position is never relied on), and
// large reads go straight into the reader's buffer. A failed read is done
// again through the platform, which then reports its error as its own.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/forwarding.h"

namespace zpa {

class ArchiveReads final : public platform::ForwardingFiles {
 public:
  explicit ArchiveReads(platform::Files* host);

  // From now on the calls on `fd` are served here; -1 for none.
  void watch(int fd);

  int read(int fd, void* buf, unsigned count) override;
  long lseek(int fd, long offset, int origin) override;
  long tell(int fd) override;
  int close(int fd) override;

 private:
  // Reads up to `count` bytes at `position` until they are there or the file
  // ends; the count, or -1.
  long readAt(void* buf, size_t count, int64_t position);

  int fd_ = -1;
  int64_t position_ = 0;
  std::vector<uint8_t> buffer_;
  int64_t bufferStart_ = 0;  // file offset of buffer_[0]
  size_t held_ = 0;          // valid bytes in buffer_
};

}  // namespace zpa
