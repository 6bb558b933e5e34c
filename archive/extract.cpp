// extractPackage and verifyPackage: the walk over one package's entries.
// The walk finds the package, runs one entry, and moves to the next header
// by the entry's compressed size, each step on its own. An entry counts as
// extracted only when its output has the header's file size and checksum;
// a failed entry's file is deleted again, so damaged data never look
// extracted, and the walk's result names the first failure.
#include <cstring>

#include "archive/archive.h"
#include "archive/decode_ahead.h"
#include "archive/entry_path.h"
#include "archive/runtime_error.h"
#include "platform/os2.h"

namespace {

constexpr int OUTPUT_FLAGS = RTL_O_RDWR | RTL_O_CREAT | RTL_O_TRUNC | RTL_O_BINARY;
constexpr int OUTPUT_MODE = RTL_S_IREAD | RTL_S_IWRITE;

}  // namespace

ResultCode QVArchive::extractPackage(int16_t index) { return walkPackage(index, true); }

ResultCode QVArchive::verifyPackage(int16_t index) { return walkPackage(index, false); }

const QVPackHeader* QVArchive::findPackage(int16_t index) const {
  for (auto it = packageList_.begin(); it != packageList_.end(); ++it)
    if (GetI16((*it)->packageHeader->index) == index) return (*it)->packageHeader;
  return nullptr;
}

#ifdef ZP_LEAN_READER
// Built without the look-ahead (the stub, for its size): entry by entry,
// a large entry's blocks still on several threads.
ResultCode QVArchive::walkPackage(int16_t index, bool writeFiles) {
  const QVPackHeader* package = findPackage(index);
  if (package == nullptr) return ARCERR_PACKAGE_NOT_FOUND;

  int16_t fileCount = GetI16(package->fileCount);
  int64_t position = GetI32(package->firstFilePosition);
  if (rtl::lseek(archiveHandle_, static_cast<long>(position), RTL_SEEK_SET) == -1) return ARCERR_SEEK;

  ResultCode firstFailure = NO_ERROR;
  for (int16_t f = 0; f < fileCount; ++f) {
    QVFileHeader fh;
    if (rtl::read(archiveHandle_, &fh, sizeof fh) != static_cast<int>(sizeof fh)) return ARCERR_READ;
    if (GetU16(fh.magic) != FILE_HEADER_MAGIC) return ARCERR_INVALID_DATA;

    int64_t dataPosition = position + static_cast<int64_t>(FILE_HEADER_SIZE);
    int64_t nextPosition = dataPosition + GetU32(fh.compressedSize);
    EntryResult result = runEntry(fh, dataPosition, nextPosition, writeFiles);
    if (firstFailure == NO_ERROR) firstFailure = result.code;
    if (result.reason == EntryFailure::UNKNOWN_METHOD) return ARCERR_UNKNOWN_METHOD;
    if (result.reason == EntryFailure::INTERRUPTED) return ERROR_INTERRUPT;

    // The next header lies behind the entry's compressed size, wherever its
    // data routine stopped reading: a stream that ends early leaves padding,
    // and what the padding holds is never taken for a header.
    if (dataPosition + entry_.consumed != nextPosition &&
        (nextPosition > LARGEST_POSITION ||
         rtl::lseek(archiveHandle_, static_cast<long>(nextPosition), RTL_SEEK_SET) == -1))
      return ARCERR_SEEK;
    position = nextPosition;
  }
  return firstFailure;
}
#else
ResultCode QVArchive::walkPackage(int16_t index, bool writeFiles) {
  const QVPackHeader* package = findPackage(index);
  if (package == nullptr) return ARCERR_PACKAGE_NOT_FOUND;

  int16_t fileCount = GetI16(package->fileCount);
  int64_t position = GetI32(package->firstFilePosition);
  DecodeAhead ahead(*this, fileCount > 1 && decoderThreads_ != 1);
  if (!ahead.seekTo(position)) return ARCERR_SEEK;

  ResultCode firstFailure = NO_ERROR;
  for (int16_t f = 0; f < fileCount; ++f) {
    QVFileHeader fh;
    AheadJob* job = nullptr;
    ResultCode rc = ahead.take(position, &fh, &job);
    if (rc != NO_ERROR) return rc;

    int64_t dataPosition = position + static_cast<int64_t>(FILE_HEADER_SIZE);
    int64_t nextPosition = dataPosition + GetU32(fh.compressedSize);
    // The entries behind this one start decoding before it does; a large
    // one shares the threads with them.
    ahead.fill(fh, nextPosition, fileCount - f - 1);
    entryThreads_ = ahead.spare();
    aheadJob_ = job;
    if (job == nullptr && !ahead.seekTo(dataPosition)) return ARCERR_SEEK;
    EntryResult result = runEntry(fh, dataPosition, nextPosition, writeFiles);
    aheadJob_ = nullptr;
    ahead.release(job);
    ahead.setPosition(job == nullptr ? dataPosition + entry_.consumed : -1);
    if (firstFailure == NO_ERROR) firstFailure = result.code;
    if (result.reason == EntryFailure::UNKNOWN_METHOD) return ARCERR_UNKNOWN_METHOD;
    if (result.reason == EntryFailure::INTERRUPTED) return ERROR_INTERRUPT;

    // The next header lies behind the entry's compressed size, wherever its
    // data routine stopped reading: a stream that ends early leaves padding,
    // and what the padding holds is never taken for a header.
    if (job == nullptr && !ahead.seekTo(nextPosition)) return ARCERR_SEEK;
    position = nextPosition;
  }
  return firstFailure;
}
#endif

EntryResult QVArchive::runEntry(const QVFileHeader& fh, int64_t dataPosition, int64_t nextPosition,
                                bool writeFiles) {
  char path[OUTPUT_PATH_SIZE];
  bool fits = BuildOutputPath(header_.pathPrefix, sizeof header_.pathPrefix, fh.name, sizeof fh.name,
                              path);
  entry_ = EntryState{writeFiles, GetU32(fh.fileSize), 0, CRC_PRESET, 0, dataPosition};

  EntryResult result = EntryResult::Extracted();
  if (!fits) {
    result = EntryResult::Failed(EntryFailure::NAME_TOO_LONG, ARCERR_INVALID_DATA);
  } else if (IsUnsafeOutputPath(path)) {
    result = EntryResult::Failed(EntryFailure::UNSAFE_NAME, ARCERR_INVALID_DATA);
  } else if (nextPosition > LARGEST_POSITION) {
    // Its data lie beyond any position a file can have.
    result = EntryResult::Failed(EntryFailure::READ_FAILED, ARCERR_INVALID_DATA);
  } else {
    int16_t method = GetI16(fh.method);
    bool created = false;
    if (method != METHOD_STORED && method != METHOD_BZIP2) {
      result = EntryResult::Failed(EntryFailure::UNKNOWN_METHOD, ARCERR_UNKNOWN_METHOD);
    } else if (writeFiles) {
      outputHandle_ = rtl::open(path, OUTPUT_FLAGS, OUTPUT_MODE);
      created = outputHandle_ != -1;
      if (!created) result = EntryResult::Failed(EntryFailure::CANNOT_CREATE, RuntimeErrorCode());
    }
    if (result.reason == EntryFailure::NONE)
      result = method == METHOD_STORED ? extractStored(fh) : extractBzip2(fh);
    if (created) {
      if (rtl::close(outputHandle_) == -1 && result.reason == EntryFailure::NONE)
        result = EntryResult::Failed(EntryFailure::WRITE_FAILED, RuntimeErrorCode());
      outputHandle_ = -1;
    }
    if (result.reason == EntryFailure::NONE) result = judgeOutput(fh);
    if (created && result.reason != EntryFailure::NONE) rtl::unlink(path);
  }

  if (observer_ != nullptr) {
    EntryOutcome outcome = {path,        result.reason == EntryFailure::NONE, result.reason,
                            result.bzip2Code, entry_.size, entry_.checksum, result.code};
    observer_->entryDone(fh, outcome);
  }
  return result;
}

EntryResult QVArchive::judgeOutput(const QVFileHeader& fh) const {
  if (entry_.size != entry_.limit)
    return EntryResult::Failed(EntryFailure::SIZE_MISMATCH, ARCERR_INVALID_DATA);
  if (entry_.checksum != GetU32(fh.checksum))
    return EntryResult::Failed(EntryFailure::CHECKSUM_MISMATCH, ARCERR_INVALID_DATA);
  return EntryResult::Extracted();
}
