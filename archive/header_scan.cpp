// The header search. The scan gives the results of trying every offset in
// turn, but reads the range in large blocks, so a file without a header costs
// a few system calls instead of one seek and read per offset.
#include "archive/header_scan.h"

#include <cstring>

#include "archive/archive_magic.h"
#include "platform/os2.h"

namespace {

constexpr unsigned SCAN_BLOCK_SIZE = 64 * 1024;

// Reads until `size` bytes are there or the file ends; the count, or -1.
long ReadFully(int fd, uint8_t* buf, unsigned size) {
  unsigned got = 0;
  while (got < size) {
    int n = rtl::read(fd, buf + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<unsigned>(n);
  }
  return got;
}

bool TryFirstAttempt(int fd, QVArcHeader* header) {
  long length = rtl::filelength(fd);
  long candidate = 0;
  if (length >= static_cast<long>(TRAILER_SIZE))
    candidate = (length - static_cast<long>(TRAILER_SIZE)) / TRAILER_ALIGNMENT * TRAILER_ALIGNMENT;
  // A failed seek shows in what the read below delivers.
  (void)rtl::lseek(fd, candidate, RTL_SEEK_SET);
  QVArcHeader buf;
  if (rtl::read(fd, &buf, sizeof buf) != static_cast<int>(sizeof buf)) return false;
  *header = buf;
  return IsArchiveMagic(buf.magic);
}

// The scan: the first offset below HEADER_SCAN_LIMIT at which a whole header
// with the magic can be read. The block keeps the last 531 bytes of the
// previous fill in front, so no candidate is cut at a block boundary.
ResultCode Scan(int fd, QVArcHeader* header) {
  uint8_t* block = static_cast<uint8_t*>(rtl::malloc(SCAN_BLOCK_SIZE));
  if (block == nullptr) return ARCERR_OUT_OF_MEMORY;
  uint8_t magic[4];
  ArchiveMagicBytes(magic);
  ResultCode rc = ARCERR_HEADER_NOT_FOUND;
  if (rtl::lseek(fd, 0, RTL_SEEK_SET) == -1) rc = ARCERR_SEEK;
  long base = 0;       // file offset of block[0]
  unsigned held = 0;   // bytes in the block
  bool atEnd = false;
  while (rc == ARCERR_HEADER_NOT_FOUND && !atEnd && base < HEADER_SCAN_LIMIT) {
    long n = ReadFully(fd, block + held, SCAN_BLOCK_SIZE - held);
    if (n < 0) break;
    atEnd = held + static_cast<unsigned long>(n) < SCAN_BLOCK_SIZE;
    held += static_cast<unsigned>(n);
    // Candidates whose 532 bytes all lie in the block.
    for (unsigned i = 0; i + ARC_HEADER_SIZE <= held && base + static_cast<long>(i) < HEADER_SCAN_LIMIT;
         ++i) {
      if (block[i] != magic[0] || std::memcmp(block + i, magic, sizeof magic) != 0) continue;
      std::memcpy(header, block + i, sizeof *header);
      long behind = base + static_cast<long>(i + ARC_HEADER_SIZE);
      rc = rtl::lseek(fd, behind, RTL_SEEK_SET) == -1 ? ARCERR_SEEK : NO_ERROR;
      break;
    }
    if (rc != ARCERR_HEADER_NOT_FOUND || held < ARC_HEADER_SIZE) break;
    unsigned keep = ARC_HEADER_SIZE - 1;
    std::memmove(block, block + held - keep, keep);
    base += static_cast<long>(held - keep);
    held = keep;
  }
  rtl::free(block);
  return rc;
}

}  // namespace

ResultCode FindArcHeader(int fd, QVArcHeader* header) {
  if (TryFirstAttempt(fd, header)) return NO_ERROR;
  return Scan(fd, header);
}
