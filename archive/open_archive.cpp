// openArchive and its first step, readArcHeader: the header, its revision
// and extension, the installation script and the extended data.
#include <cstring>

#include "archive/archive.h"
#include "archive/bzip2_block_decoder.h"
#include "archive/header_scan.h"
#include "platform/os2.h"

namespace {

// Decompresses `size` bytes of script stream into `text` (room for
// `textRoom` bytes). A stream cut short, damaged, or longer than the text
// is an error; the decoder's memory is a block like any other of loading.
ResultCode DecompressScript(uint8_t* stream, unsigned size, char* text, unsigned textRoom) {
  bz2dec::StreamDecoder decoder;
  decoder.start({stream, stream + size, nullptr, nullptr});
  size_t produced = 0;
  int r = decoder.decode(reinterpret_cast<uint8_t*>(text), textRoom, &produced);
  if (r == bz2dec::MEM_ERROR) return ARCERR_OUT_OF_MEMORY;
  return r == bz2dec::STREAM_END ? NO_ERROR : ARCERR_SCRIPT_DECOMPRESS;
}

}  // namespace

ResultCode QVArchive::openArchive(const char* path) {
  // Nothing reads archivePath later; a path longer than the buffer is kept
  // cut, and the file is opened by the path as given.
  std::strncpy(archivePath_, path, sizeof archivePath_ - 1);
  archivePath_[sizeof archivePath_ - 1] = '\0';
  int32_t fd = rtl::open(path, RTL_O_RDONLY | RTL_O_BINARY, 0);
  if (fd == -1) return ARCERR_OPEN;
  return openArchiveHandle(fd);
}

ResultCode QVArchive::openArchiveHandle(int32_t fd) {
  archiveHandle_ = fd;
  ResultCode rc = readArcHeader(fd);
  if (rc == NO_ERROR) rc = readPackHeaders(fd);
  if (rc == NO_ERROR) rc = readFileHeaders(fd);
  if (!startCopy_) return rc;
  // Met at its start copy: the trailer is missing. A file shorter than its
  // blocks need was cut short (a download that stopped early); one long
  // enough has a damaged trailer, as it would be read without this test.
  if (rc == NO_ERROR) {
    need((static_cast<int64_t>(neededLength_) + TRAILER_ALIGNMENT - 1) / TRAILER_ALIGNMENT *
             TRAILER_ALIGNMENT +
         static_cast<int64_t>(TRAILER_SIZE));
    neededLengthExact_ = true;
  }
  long length = rtl::filelength(fd);
  if (length != -1 && static_cast<uint32_t>(length) < neededLength_) return ARCERR_CUT_SHORT;
  return GetU16(header_.scriptCompressedSize) != 0 ? ARCERR_SCRIPT_DECOMPRESS
                                                   : ARCERR_HEADER_NOT_FOUND;
}

ResultCode QVArchive::readArcHeader(int fd) {
  ResultCode rc = FindArcHeader(fd, &header_);
  if (rc != NO_ERROR) return rc;
  // The search leaves the position directly behind the header.
  if (catalogueObserver_ != nullptr)
    catalogueObserver_->archiveHeaderFound(rtl::tell(fd) - static_cast<long>(ARC_HEADER_SIZE));

  // Sign-extended, then compared as an unsigned number: negative revisions
  // are unknown, not old.
  uint32_t revision = static_cast<uint32_t>(static_cast<int32_t>(GetI16(header_.revision)));
  if (revision <= 2) return ARCERR_REVISION_TOO_OLD;
  if (revision == 4) {
    QVArcHeaderExt ext;
    int n = rtl::read(fd, &ext, sizeof ext);
    if (n == -1) return ARCERR_HEADER_NOT_FOUND;
    // A record cut short counts as unread, like one that is missing.
    if (n == static_cast<int>(sizeof ext)) extHeader_ = ext;
    uint32_t dataPosition = GetU32(extHeader_.archiveStart) + static_cast<uint32_t>(ARC_HEADER_SIZE) +
                            GetU32(extHeader_.extensionSize);
    // A failed seek shows in what the script read below delivers.
    (void)rtl::lseek(fd, static_cast<long>(dataPosition), RTL_SEEK_SET);
  } else if (revision == 3) {
    // The copy at the start of an appended archive: its extension record
    // names the offset it stands at. Its blocks are read as the trailer
    // would lead to them, to tell how long the file should be.
    long found = rtl::tell(fd) - static_cast<long>(ARC_HEADER_SIZE);
    QVArcHeaderExt ext;
    if (found > 0 && rtl::read(fd, &ext, sizeof ext) == static_cast<int>(sizeof ext) &&
        GetU32(ext.extensionSize) == ARC_HEADER_EXT_SIZE &&
        GetU32(ext.archiveStart) == static_cast<uint32_t>(found)) {
      startCopy_ = true;
      extHeader_ = ext;
    } else {
      (void)rtl::lseek(fd, found + static_cast<long>(ARC_HEADER_SIZE), RTL_SEEK_SET);
    }
  } else {
    return ARCERR_REVISION_UNKNOWN;
  }
  long blocks = rtl::tell(fd);
  if (blocks != -1) {
    int32_t extended = GetI32(header_.extendedDataSize);
    need(static_cast<int64_t>(blocks) + GetU16(header_.scriptCompressedSize) +
         (extended > 0 ? extended : 0) +
         static_cast<int64_t>(GetI16(header_.packageCount)) * static_cast<int64_t>(PACK_HEADER_SIZE));
  }

  unsigned compressedSize = GetU16(header_.scriptCompressedSize);
  if (compressedSize != 0) {
    unsigned scriptSize = GetU16(header_.scriptSize);
    uint8_t* stream = static_cast<uint8_t*>(rtl::malloc(compressedSize));
    if (stream == nullptr) return ARCERR_OUT_OF_MEMORY;
    rtl::free(scriptText_);
    scriptText_ = static_cast<char*>(rtl::malloc(scriptSize + 1));
    if (scriptText_ == nullptr) {
      rtl::free(stream);
      return ARCERR_OUT_OF_MEMORY;
    }
    int n = rtl::read(fd, stream, compressedSize);
    if (n <= 0) {
      rc = ARCERR_HEADER_NOT_FOUND;
    } else {
      rc = DecompressScript(stream, static_cast<unsigned>(n), scriptText_, scriptSize + 1);
      scriptText_[scriptSize] = '\0';
    }
    rtl::free(stream);
    if (rc != NO_ERROR) return rc;
  }

  int32_t extendedSize = GetI32(header_.extendedDataSize);
  if (extendedSize > 0) {
    // The read cannot deliver more than the file holds behind the current
    // position, so the block need not be larger: a damaged or hostile size
    // field must not make a small file take up to 2 GB. At least one byte,
    // so that nothing left to read still ends as a read of nothing.
    size_t blockSize = static_cast<size_t>(extendedSize);
    long length = rtl::filelength(fd), position = rtl::tell(fd);
    if (length != -1 && position != -1) {
      long left = length > position ? length - position : 1;
      if (static_cast<unsigned long>(left) < blockSize) blockSize = static_cast<size_t>(left);
    }
    rtl::free(extendedData_);
    extendedData_ = static_cast<uint8_t*>(rtl::malloc(blockSize));
    if (extendedData_ == nullptr) return ARCERR_OUT_OF_MEMORY;
    int n = rtl::read(fd, extendedData_, static_cast<unsigned>(blockSize));
    if (n <= 0) return ARCERR_HEADER_NOT_FOUND;
  }
  return NO_ERROR;
}
