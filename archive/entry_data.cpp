// The one-threaded bzip2 data routine of an entry, with the output step it
// shares with the parallel decoder: it counts and checks the bytes and
// writes them unless the walk is only verifying. Both stop as soon as the
// output would exceed the header's file size, so a crafted entry cannot
// fill the disk. The stored copy, which does the same, is in
// stored_copy.cpp.
#include "archive/archive.h"
#include "archive/bzip2_stream.h"
#include "archive/runtime_error.h"
#include "platform/os2.h"

// The decoder's error as the entry's result: a lack of memory is the
// platform's, as for the entry's buffers; anything else damaged data.
EntryResult DecodeFailure(int bzip2Code) {
  if (bzip2Code == bz2dec::MEM_ERROR)
    return EntryResult::Failed(EntryFailure::NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
  EntryResult result = EntryResult::Failed(EntryFailure::DECODE_FAILED, ARCERR_INVALID_DATA);
  result.bzip2Code = bzip2Code;
  return result;
}

// -1 is the platform's failure; fewer bytes than the entry holds mean
// that the archive ends inside its data.
EntryResult ReadFailure(int got) {
  return EntryResult::Failed(EntryFailure::READ_FAILED, got == -1 ? RuntimeErrorCode() : ARCERR_READ);
}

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

EntryResult QVArchive::readFailure(int got) const { return ReadFailure(got); }

// The archive's data and the entry's output, for the walking thread. With
// `skip`, the first bytes were written before (by the parallel decoder,
// which then gave up): they are decoded again and checked against what
// was written, but not written twice.
class QVArchive::EntryPort final {
 public:
  EntryPort(QVArchive& archive, uint32_t skip, uint32_t skipChecksum)
      : archive_(archive), skip_(skip), expected_(skipChecksum) {}
  int read(void* buf, unsigned size) { return archive_.readInput(buf, size); }
  EntryResult write(const void* data, unsigned size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (skipped_ < skip_) {
      if (archive_.observer_ != nullptr && !archive_.observer_->continueWalk())
        return EntryResult::Failed(EntryFailure::INTERRUPTED, ERROR_INTERRUPT);
      unsigned take = skip_ - skipped_ < size ? skip_ - skipped_ : size;
      checksum_ = CrcUpdateSliced(archive_.crcSlices_, checksum_, bytes, take);
      skipped_ += take;
      bytes += take;
      size -= take;
      if (skipped_ == skip_ && checksum_ != expected_)
        return EntryResult::Failed(EntryFailure::CHECKSUM_MISMATCH, ARCERR_INVALID_DATA);
    }
    return size == 0 ? EntryResult::Extracted() : archive_.writeOutput(bytes, size);
  }
  // The stream ended before the bytes written already.
  bool endedEarly() const { return skipped_ < skip_; }

 private:
  QVArchive& archive_;
  uint32_t skip_;
  uint32_t expected_;
  uint32_t skipped_ = 0;
  uint32_t checksum_ = CRC_PRESET;
};

EntryResult QVArchive::decodeBzip2(const QVFileHeader& fileHeader, uint32_t skip,
                                   uint32_t skipChecksum) {
  char* in = static_cast<char*>(rtl::malloc(EXTRACT_BUFFER_SIZE));
  char* out = static_cast<char*>(rtl::malloc(EXTRACT_BUFFER_SIZE));
  EntryResult result = EntryResult::Failed(EntryFailure::NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY);
  if (in != nullptr && out != nullptr) {
    EntryPort port(*this, skip, skipChecksum);
    result = DecodeStream(GetU32(fileHeader.compressedSize), in, out, port);
    if (result.reason == EntryFailure::NONE && port.endedEarly())
      result = EntryResult::Failed(EntryFailure::SIZE_MISMATCH, ARCERR_INVALID_DATA);
  }
  rtl::free(in);
  rtl::free(out);
  return result;
}
