// measureEntry: the real length of an entry's data, by the one-threaded
// decoder run without writing and with a limit of its own. Only the tools
// ask for it; it lives apart so that the stub's link leaves it out.
#include "archive/archive.h"
#include "platform/os2.h"

int64_t QVArchive::measureEntry(const QVFileHeader& fileHeader, int64_t dataPosition, uint32_t cap) {
  int16_t method = GetI16(fileHeader.method);
  if (method == METHOD_STORED) return GetU32(fileHeader.compressedSize);
  if (method != METHOD_BZIP2 || dataPosition > LARGEST_POSITION) return -1;

  long resume = rtl::tell(archiveHandle_);
  if (resume == -1 || rtl::lseek(archiveHandle_, static_cast<long>(dataPosition), RTL_SEEK_SET) == -1)
    return -1;
  EntryState walkState = entry_;
  EntryObserver* walkObserver = observer_;
  observer_ = nullptr;  // counting is not output: no one is asked to stop it
  entry_ = EntryState{false, cap, 0, CRC_PRESET, 0, dataPosition};
  EntryResult result = decodeBzip2(fileHeader);
  int64_t length = entry_.size;
  // The decoder refuses the block that would pass the limit: at least cap.
  if (result.reason == EntryFailure::SIZE_MISMATCH) length = cap;
  if (result.reason == EntryFailure::READ_FAILED || result.reason == EntryFailure::NO_MEMORY)
    length = -1;
  entry_ = walkState;
  observer_ = walkObserver;
  if (rtl::lseek(archiveHandle_, resume, RTL_SEEK_SET) == -1) return -1;
  return length;
}
