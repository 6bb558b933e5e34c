// extractPackage and verifyPackage: the walk over one package's entries,
// with the judgement of each entry. An entry counts as extracted only when
// its output has the header's file size and checksum; a failed entry's file
// is deleted again, so damaged data never look extracted.
#include <cstring>

#include "archive/archive.h"
#include "archive/entry_path.h"
#include "platform/os2.h"

namespace {

constexpr int kOutputFlags = RTL_O_RDWR | RTL_O_CREAT | RTL_O_TRUNC | RTL_O_BINARY;
constexpr int kOutputMode = RTL_S_IREAD | RTL_S_IWRITE;

}  // namespace

ResultCode QVArchive::extractPackage(int16_t index) { return walkPackage(index, true); }

ResultCode QVArchive::verifyPackage(int16_t index) { return walkPackage(index, false); }

ResultCode QVArchive::walkPackage(int16_t index, bool writeFiles) {
  const QVPackHeader* package = nullptr;
  for (auto it = packageList.begin(); it != packageList.end(); ++it) {
    if (GetI16((*it)->packageHeader->index) == index) {
      package = (*it)->packageHeader;
      break;
    }
  }
  if (package == nullptr) return ARCERR_PACKAGE_NOT_FOUND;

  int16_t fileCount = GetI16(package->fileCount);
  int64_t position = GetI32(package->firstFilePosition);
  if (rtl::lseek(archiveHandle, static_cast<long>(position), RTL_SEEK_SET) == -1) return ARCERR_SEEK;

  for (int16_t f = 0; f < fileCount; ++f) {
    QVFileHeader fh;
    if (rtl::read(archiveHandle, &fh, sizeof fh) != static_cast<int>(sizeof fh)) return ARCERR_READ;
    if (GetU16(fh.magic) != FILE_HEADER_MAGIC) return ARCERR_INVALID_DATA;

    char path[OUTPUT_PATH_SIZE];
    bool fits = BuildOutputPath(header.pathPrefix, sizeof header.pathPrefix, fh.name,
                                sizeof fh.name, path);
    int64_t dataPosition = position + static_cast<int64_t>(FILE_HEADER_SIZE);
    int64_t nextPosition = dataPosition + GetU32(fh.compressedSize);
    int16_t method = GetI16(fh.method);

    entry_ = EntryState{writeFiles, GetU32(fh.fileSize), 0, CRC_PRESET, 0, EntryFailure::NONE, 0,
                        dataPosition};
    EntryFailure failure = EntryFailure::NONE;
    if (!fits) {
      failure = EntryFailure::NAME_TOO_LONG;
    } else if (IsUnsafeOutputPath(path)) {
      failure = EntryFailure::UNSAFE_NAME;
    } else if (nextPosition > LARGEST_POSITION) {
      failure = EntryFailure::READ_FAILED;  // its data lie beyond any position
    } else {
      bool created = false;
      if (writeFiles) {
        outputHandle = rtl::open(path, kOutputFlags, kOutputMode);
        if (outputHandle == -1) failure = EntryFailure::CANNOT_CREATE;
        created = outputHandle != -1;
      }
      if (failure == EntryFailure::NONE) {
        int16_t r = 0;
        if (method == METHOD_STORED) {
          r = extractStored(fh);
        } else if (method == METHOD_BZIP2) {
          r = extractBzip2(fh);
        } else {
          failure = EntryFailure::UNKNOWN_METHOD;
        }
        if (created && rtl::close(outputHandle) == -1 && r == 0) {
          r = 1;
          entry_.failure = EntryFailure::WRITE_FAILED;
        }
        outputHandle = -1;
        if (failure == EntryFailure::NONE) {
          if (r != 0)
            failure = entry_.failure != EntryFailure::NONE ? entry_.failure : EntryFailure::READ_FAILED;
          else if (entry_.size != entry_.limit)
            failure = EntryFailure::SIZE_MISMATCH;
          else if (entry_.checksum != GetU32(fh.checksum))
            failure = EntryFailure::CHECKSUM_MISMATCH;
        }
      }
      if (created && failure != EntryFailure::NONE) rtl::unlink(path);
    }

    if (observer_ != nullptr) {
      EntryOutcome outcome = {path, failure == EntryFailure::NONE, failure,
                              failure == EntryFailure::DECODE_FAILED ? entry_.bzip2Code : 0,
                              entry_.size, entry_.checksum};
      observer_->entryDone(fh, outcome);
    }
    if (failure == EntryFailure::UNKNOWN_METHOD) return ARCERR_UNKNOWN_METHOD;
    if (failure == EntryFailure::INTERRUPTED) return ERROR_INTERRUPT;

    // The next header lies behind the entry's compressed size, wherever its
    // data routine stopped reading: a stream that ends early leaves padding,
    // and what the padding holds is never taken for a header.
    if (dataPosition + entry_.consumed != nextPosition &&
        (nextPosition > LARGEST_POSITION ||
         rtl::lseek(archiveHandle, static_cast<long>(nextPosition), RTL_SEEK_SET) == -1))
      return ARCERR_SEEK;
    position = nextPosition;
  }
  return NO_ERROR;
}
