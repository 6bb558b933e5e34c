// The catalogue: readPackHeaders (the package headers behind the header's
// blocks) and readFileHeaders (a walk over every package's file headers).
#include <cstdint>
#include <cstring>

#include "archive/archive.h"
#include "platform/os2.h"

namespace {

constexpr size_t LONGEST_NAME = 256;

}  // namespace

ResultCode QVArchive::readPackHeaders(int fd) {
  int16_t count = GetI16(header_.packageCount);
  if (count < 0) return ARCERR_INVALID_DATA;
  for (int16_t i = 0; i < count; ++i) {
    QVPackHeader* record = static_cast<QVPackHeader*>(rtl::malloc(sizeof(QVPackHeader)));
    if (record == nullptr) return ARCERR_OUT_OF_MEMORY;
    // A record cut short by the end of the file counts as unread.
    if (rtl::read(fd, record, sizeof *record) != static_cast<int>(sizeof *record)) {
      rtl::free(record);
      return ARCERR_READ;
    }
    QVPackHeaderLI* item = new (std::nothrow) QVPackHeaderLI(record);
    if (item == nullptr) {
      rtl::free(record);
      return ARCERR_OUT_OF_MEMORY;
    }
    if (packageList_.append(item) == nullptr) {
      delete item;
      return ARCERR_OUT_OF_MEMORY;
    }
  }
  return NO_ERROR;
}

ResultCode QVArchive::readFileHeaders(int fd) {
  // The file has room for at most this many distinct file headers. Only
  // package headers that name the same run again and again can make the
  // catalogue longer, each adding the whole run once more, so that a file
  // of one megabyte could take gigabytes: such an archive is inconsistent.
  long fileLength = rtl::filelength(fd);
  int64_t headerRoom =
      fileLength == -1 ? INT64_MAX : fileLength / static_cast<long>(FILE_HEADER_SIZE);
  for (auto it = packageList_.begin(); it != packageList_.end(); ++it) {
    const QVPackHeader& package = *(*it)->packageHeader;
    int16_t fileCount = GetI16(package.fileCount);
    if (fileCount <= 0) return ARCERR_INVALID_DATA;
    int64_t position = GetI32(package.firstFilePosition);
    for (int16_t f = 0; f < fileCount; ++f) {
      if (rtl::lseek(fd, static_cast<long>(position), RTL_SEEK_SET) == -1) return ARCERR_SEEK;
      need(position + static_cast<int64_t>(FILE_HEADER_SIZE));
      QVFileHeader fh;
      if (rtl::read(fd, &fh, sizeof fh) != static_cast<int>(sizeof fh)) return ARCERR_READ;

      // The name may run on past its field into the time stamps, but no
      // further than the end of the record.
      const char* name = fh.name;
      size_t room = sizeof fh - offsetof(QVFileHeader, name);
      const void* terminator = std::memchr(name, '\0', room);
      if (terminator == nullptr) return ARCERR_INVALID_DATA;
      size_t length = static_cast<size_t>(static_cast<const char*>(terminator) - name);
      if (length > LONGEST_NAME) return ARCERR_INVALID_DATA;

      // Positions stay below 2^31; an entry reaching past that is damage,
      // not something to wrap around.
      int64_t next = position + static_cast<int64_t>(FILE_HEADER_SIZE) + GetU32(fh.compressedSize);
      if (next > LARGEST_POSITION) return ARCERR_INVALID_DATA;
      need(next);

      if (fileList_.count() >= headerRoom) return ARCERR_INVALID_DATA;

      char* copy = static_cast<char*>(rtl::malloc(length + 1));
      if (copy == nullptr) return ARCERR_OUT_OF_MEMORY;
      std::memcpy(copy, name, length + 1);
      FileEntry* entry = static_cast<FileEntry*>(rtl::malloc(sizeof(FileEntry)));
      if (entry == nullptr) {
        rtl::free(copy);
        return ARCERR_OUT_OF_MEMORY;
      }
      entry->name = copy;
      entry->packageIndex = GetI16(fh.package);
      QVFileLI* item = new (std::nothrow) QVFileLI(entry);
      if (item == nullptr) {
        rtl::free(copy);
        rtl::free(entry);
        return ARCERR_OUT_OF_MEMORY;
      }
      if (fileList_.append(item) == nullptr) {
        delete item;
        return ARCERR_OUT_OF_MEMORY;
      }
      if (catalogueObserver_ != nullptr) catalogueObserver_->fileHeaderRead(package, fh, position);
      position = next;
    }
  }
  return NO_ERROR;
}
