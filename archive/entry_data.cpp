// The one-threaded bzip2 data routine of an entry, with the output step it
// shares with the parallel decoder: it counts and checks the bytes and
// writes them unless the walk is only verifying. Both stop as soon as the
// output would exceed the header's file size, so a crafted entry cannot
// fill the disk. The stored copy, which does the same, is in
// stored_copy.cpp.
#include <bzlib.h>

#include <cstring>

#include "archive/archive.h"
#include "archive/runtime_error.h"
#include "platform/os2.h"

namespace {

unsigned Chunk(uint32_t remaining, unsigned piece = EXTRACT_BUFFER_SIZE) {
  return remaining < piece ? remaining : piece;
}

// libbz2's error as the entry's result: out of memory is the platform's
// lack, anything else damaged data.
EntryResult DecodeFailure(int bzip2Code) {
  EntryResult result = EntryResult::Failed(
      EntryFailure::DECODE_FAILED, bzip2Code == BZ_MEM_ERROR ? ERROR_NOT_ENOUGH_MEMORY : ARCERR_INVALID_DATA);
  result.bzip2Code = bzip2Code;
  return result;
}

}  // namespace

int QVArchive::readInput(void* buf, unsigned size) {
  int got = rtl::read(archiveHandle_, buf, size);
  if (got > 0) entry_.consumed += static_cast<uint32_t>(got);
  return got;
}

EntryResult QVArchive::writeOutput(const void* data, unsigned size) {
  // Asked between two blocks, so a walk that is stopped ends within one.
  if (observer_ != nullptr && !observer_->continueWalk())
    return EntryResult::Failed(EntryFailure::INTERRUPTED, ERROR_INTERRUPT);
  if (static_cast<uint64_t>(entry_.size) + size > entry_.limit)
    return EntryResult::Failed(EntryFailure::SIZE_MISMATCH, ARCERR_INVALID_DATA);
  if (entry_.writing && rtl::write(outputHandle_, data, size) != static_cast<int>(size))
    return EntryResult::Failed(EntryFailure::WRITE_FAILED, RuntimeErrorCode());
  entry_.checksum = CrcUpdateSliced(crcSlices_, entry_.checksum, data, size);
  entry_.size += size;
  return EntryResult::Extracted();
}

EntryResult QVArchive::readFailure(int got) const {
  // -1 is the platform's failure; fewer bytes than the entry holds mean
  // that the archive ends inside its data.
  return EntryResult::Failed(EntryFailure::READ_FAILED,
                             got == -1 ? RuntimeErrorCode() : ARCERR_READ);
}

EntryResult QVArchive::decodeBzip2(const QVFileHeader& fileHeader) {
  uint32_t remaining = GetU32(fileHeader.compressedSize);
  char* in = static_cast<char*>(rtl::malloc(EXTRACT_BUFFER_SIZE));
  char* out = static_cast<char*>(rtl::malloc(EXTRACT_BUFFER_SIZE));
  if (in == nullptr || out == nullptr) {
    rtl::free(in);
    rtl::free(out);
    return EntryResult::Failed(EntryFailure::NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
  }
  bz_stream s;
  std::memset(&s, 0, sizeof s);  // bzalloc, bzfree, opaque: the library's default allocator
  s.next_in = in;
  EntryResult result = EntryResult::Extracted();

  unsigned n = Chunk(remaining);
  int got = readInput(in, n);
  remaining -= n;
  bool started = false;
  if (got == -1) {
    result = readFailure(got);
  } else {
    s.avail_in = static_cast<unsigned>(got);
    // A failed set-up shows in the first decompression step.
    BZ2_bzDecompressInit(&s, 0, 0);
    started = true;
    s.next_out = out;
    s.avail_out = EXTRACT_BUFFER_SIZE;
  }

  int r = BZ_OK;
  while (result.reason == EntryFailure::NONE && s.avail_in != 0) {
    do {
      unsigned internalErrors = Bzip2InternalErrors();
      r = BZ2_bzDecompress(&s);
      if (r < 0 || Bzip2InternalErrors() != internalErrors) {
        result = DecodeFailure(r < 0 ? r : BZ_SEQUENCE_ERROR);
        break;
      }
      unsigned produced = EXTRACT_BUFFER_SIZE - s.avail_out;
      if (produced > 0) result = writeOutput(out, produced);
      s.next_out = out;
      s.avail_out = EXTRACT_BUFFER_SIZE;
      // Bytes behind the stream's end are padding: the entry is judged by
      // its size and checksum, not by what follows the stream.
    } while (result.reason == EntryFailure::NONE && r != BZ_STREAM_END && s.avail_in != 0);
    if (result.reason != EntryFailure::NONE || r == BZ_STREAM_END) break;

    s.next_in = in;
    n = Chunk(remaining);
    got = readInput(in, n);
    remaining -= n;
    if (got == -1) {
      result = readFailure(got);
      break;
    }
    s.avail_in = static_cast<unsigned>(got);
  }

  if (started) BZ2_bzDecompressEnd(&s);
  rtl::free(in);
  rtl::free(out);
  return result;
}
