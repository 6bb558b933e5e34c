// The data routines of one entry, stored and bzip2, with the output step
// they share: it counts and checks the bytes and writes them unless the
// walk is only verifying. Both stop as soon as the output would exceed the
// header's file size, so a crafted entry cannot fill the disk.
#include <bzlib.h>

#include <cstring>

#include "archive/archive.h"
#include "platform/os2.h"

namespace {

unsigned Chunk(uint32_t remaining, unsigned piece = EXTRACT_BUFFER_SIZE) {
  return remaining < piece ? remaining : piece;
}

constexpr uintptr_t kPage = 4096;

// Where the stored copy's buffer starts within a block of one piece and
// kPage bytes. The kernel copies file pages to and
// from it, and on some processors such a copy runs several times slower
// when its destination lies a few bytes above its source within a page. The
// output file is written from page offsets of 0, so the buffer starts on a
// page boundary, or half a page in when the entry's data start less than 64
// bytes below a page boundary of the archive.
uint8_t* PlaceInPage(uint8_t* block, int64_t dataPosition) {
  uintptr_t below = (kPage - static_cast<uintptr_t>(dataPosition) % kPage) % kPage;
  uintptr_t offset = below != 0 && below < 64 ? kPage / 2 : 0;
  uintptr_t address = reinterpret_cast<uintptr_t>(block);
  return block + ((offset - address) & (kPage - 1));
}

}  // namespace

int QVArchive::readInput(void* buf, unsigned size) {
  int got = rtl::read(archiveHandle, buf, size);
  if (got > 0) entry_.consumed += static_cast<uint32_t>(got);
  return got;
}

bool QVArchive::writeOutput(const void* data, unsigned size) {
  // Asked between two blocks, so a walk that is stopped ends within one.
  if (observer_ != nullptr && !observer_->continueWalk()) {
    entry_.failure = EntryFailure::INTERRUPTED;
    return false;
  }
  if (static_cast<uint64_t>(entry_.size) + size > entry_.limit) {
    entry_.failure = EntryFailure::SIZE_MISMATCH;
    return false;
  }
  if (entry_.writing && rtl::write(outputHandle, data, size) != static_cast<int>(size)) {
    entry_.failure = EntryFailure::WRITE_FAILED;
    return false;
  }
  entry_.checksum = CrcUpdateSliced(crcSlices_, entry_.checksum, data, size);
  entry_.size += size;
  return true;
}

int16_t QVArchive::extractStored(const QVFileHeader& fileHeader) {
  uint32_t remaining = GetU32(fileHeader.compressedSize);
  unsigned piece = Chunk(remaining, STORED_PIECE_SIZE);
  uint8_t* block = static_cast<uint8_t*>(rtl::malloc(piece + kPage));
  if (block == nullptr) {
    entry_.failure = EntryFailure::NO_MEMORY;
    return 1;
  }
  uint8_t* buffer = PlaceInPage(block, entry_.dataPosition);
  int16_t result = 0;
  while (remaining != 0) {
    unsigned n = Chunk(remaining, piece);
    if (static_cast<uint64_t>(entry_.size) + n > entry_.limit) {
      entry_.failure = EntryFailure::SIZE_MISMATCH;
      result = 1;
      break;
    }
    // Data that end early fail the entry like a failed read.
    if (readInput(buffer, n) != static_cast<int>(n)) {
      entry_.failure = EntryFailure::READ_FAILED;
      result = 1;
      break;
    }
    if (!writeOutput(buffer, n)) {
      result = 1;
      break;
    }
    remaining -= n;
  }
  rtl::free(block);
  return result;
}

int16_t QVArchive::extractBzip2(const QVFileHeader& fileHeader) {
  uint32_t remaining = GetU32(fileHeader.compressedSize);
  char* in = static_cast<char*>(rtl::malloc(EXTRACT_BUFFER_SIZE));
  char* out = static_cast<char*>(rtl::malloc(EXTRACT_BUFFER_SIZE));
  if (in == nullptr || out == nullptr) {
    rtl::free(in);
    rtl::free(out);
    entry_.failure = EntryFailure::NO_MEMORY;
    return 1;
  }
  bz_stream s;
  std::memset(&s, 0, sizeof s);  // bzalloc, bzfree, opaque: the library's default allocator
  s.next_in = in;
  int16_t result = 0;

  unsigned n = Chunk(remaining);
  int got = readInput(in, n);
  remaining -= n;
  if (got == -1) {
    entry_.failure = EntryFailure::READ_FAILED;
    result = 1;
  } else {
    s.avail_in = static_cast<unsigned>(got);
    // A failed set-up shows in the first decompression step.
    BZ2_bzDecompressInit(&s, 0, 0);
    s.next_out = out;
    s.avail_out = EXTRACT_BUFFER_SIZE;
  }

  int r = BZ_OK;
  while (result == 0 && s.avail_in != 0) {
    do {
      r = BZ2_bzDecompress(&s);
      if (r < 0) {
        entry_.failure = EntryFailure::DECODE_FAILED;
        entry_.bzip2Code = r;
        result = static_cast<int16_t>(r);
        break;
      }
      unsigned produced = EXTRACT_BUFFER_SIZE - s.avail_out;
      if (produced > 0 && !writeOutput(out, produced)) {
        result = 1;
        break;
      }
      s.next_out = out;
      s.avail_out = EXTRACT_BUFFER_SIZE;
      // Bytes behind the stream's end are padding: the entry is judged by
      // its size and checksum, not by what follows the stream.
    } while (r != BZ_STREAM_END && s.avail_in != 0);
    if (result != 0 || r == BZ_STREAM_END) break;

    s.next_in = in;
    n = Chunk(remaining);
    got = readInput(in, n);
    remaining -= n;
    if (got == -1) {
      entry_.failure = EntryFailure::READ_FAILED;
      result = 1;
      break;
    }
    s.avail_in = static_cast<unsigned>(got);
  }

  BZ2_bzDecompressEnd(&s);
  rtl::free(in);
  rtl::free(out);
  return result;
}
