// Counting an entry's decoded bytes with libbz2, reading by pread so that
// the reader's walk over the archive goes on where it was.
#include "tools/zpa/entry_size.h"

#include <bzlib.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "tools/zpa/messages.h"

namespace zpa {

int64_t DecodedLength(int fd, const CatalogueEntry& entry, uint64_t cap) {
  int16_t method = GetI16(entry.header.method);
  uint32_t remaining = GetU32(entry.header.compressedSize);
  // A stored entry's data are its bytes, so the header's length is the answer and nothing is read;
  // `cap` does not apply here.
  if (method == METHOD_STORED) return remaining;
  if (method != METHOD_BZIP2) return -1;
  bz_stream s;
  std::memset(&s, 0, sizeof s);
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return -1;
  std::vector<char> in(1 << 16), out(1 << 16);
  // The data follow the fixed-size file header directly. The offset is kept here because pread
  // does not move the descriptor.
  off_t position = static_cast<off_t>(entry.headerOffset) + static_cast<off_t>(FILE_HEADER_SIZE);
  uint64_t produced = 0;
  int r = BZ_OK;
  // The cap is tested between output blocks, so the count may pass it by less than one 64 KiB
  // buffer.
  while (r == BZ_OK && produced < cap) {
    if (s.avail_in == 0) {
      if (remaining == 0) break;
      size_t want = remaining < in.size() ? remaining : in.size();
      ssize_t got = pread(fd, in.data(), want, position);
      // A read error or the end of the archive ends the count with what was decoded so far.
      if (got <= 0) break;
      position += got;
      remaining -= static_cast<uint32_t>(got);
      s.next_in = in.data();
      s.avail_in = static_cast<unsigned>(got);
    }
    s.next_out = out.data();
    s.avail_out = static_cast<unsigned>(out.size());
    r = BZ2_bzDecompress(&s);
    produced += out.size() - s.avail_out;
  }
  BZ2_bzDecompressEnd(&s);
  return static_cast<int64_t>(produced);
}

std::string Failure(const QVFileHeader& header, const EntryOutcome& outcome,
                    const CatalogueEntry* entry, int archiveFd) {
  if (outcome.reason != EntryFailure::SIZE_MISMATCH || entry == nullptr)
    return DescribeEntryFailure(header, outcome);
  // Counting stops a little past the declared size: enough to say "more".
  uint64_t cap = static_cast<uint64_t>(GetU32(header.fileSize)) + (1u << 20);
  // The cap is a 64-bit sum, so a declared size near 4 GiB does not wrap; a declared 1000 gives
  // 1049576. A result of -1 must fail the `real >= 0` test before the cast would make it huge.
  int64_t real = DecodedLength(archiveFd, *entry, cap);
  return DescribeEntryFailure(header, outcome, real,
                              real >= 0 && static_cast<uint64_t>(real) >= cap);
}

}  // namespace zpa
