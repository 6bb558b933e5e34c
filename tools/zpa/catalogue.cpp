// Walking the file headers of an open archive, as the reader's own
// catalogue walk does: from each package's first-file position, header by
// header, skipping the data by their compressed size.
#include "tools/zpa/catalogue.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os2.h"

namespace zpa {
namespace {

constexpr long kScanLimit = 200000;

bool ReadAt(int fd, long offset, void* buf, unsigned size) {
  if (rtl::lseek(fd, offset, RTL_SEEK_SET) == -1) return false;
  return rtl::read(fd, buf, size) == static_cast<int>(size);
}

}  // namespace

ResultCode ReadCatalogue(QVArchive& archive, std::vector<CataloguePackage>* packages) {
  packages->clear();
  for (auto it = archive.packageList.begin(); it != archive.packageList.end(); ++it) {
    CataloguePackage package;
    package.header = *(*it)->packageHeader;
    int16_t count = GetI16(package.header.fileCount);
    int64_t position = GetI32(package.header.firstFilePosition);
    for (int16_t f = 0; f < count; ++f) {
      CatalogueEntry entry;
      if (position < 0 || position > 0x7FFFFFFF) return ARCERR_SEEK;
      if (rtl::lseek(archive.archiveHandle, static_cast<long>(position), RTL_SEEK_SET) == -1)
        return ARCERR_SEEK;
      if (rtl::read(archive.archiveHandle, &entry.header, sizeof entry.header) !=
          static_cast<int>(sizeof entry.header))
        return ARCERR_READ;
      entry.headerOffset = static_cast<uint32_t>(position);
      entry.intact = GetU16(entry.header.magic) == FILE_HEADER_MAGIC;
      package.entries.push_back(entry);
      position += static_cast<int64_t>(FILE_HEADER_SIZE) + GetU32(entry.header.compressedSize);
    }
    packages->push_back(package);
  }
  return NO_ERROR;
}

const CatalogueEntry* EntryCursor::next(const QVFileHeader& header) {
  if (package_ == nullptr || next_ >= package_->entries.size()) return nullptr;
  const CatalogueEntry& e = package_->entries[next_++];
  return std::memcmp(&e.header, &header, sizeof header) == 0 ? &e : nullptr;
}

uint32_t ArchiveStart(QVArchive& archive) {
  if (GetI16(archive.header.revision) == 4) return GetU32(archive.extHeader.archiveStart);
  int fd = archive.archiveHandle;
  long length = rtl::filelength(fd);
  if (length < 0) return 0;
  QVArcHeader candidate;
  long first = length < static_cast<long>(TRAILER_SIZE)
                   ? 0
                   : (length - static_cast<long>(TRAILER_SIZE)) / TRAILER_ALIGNMENT * TRAILER_ALIGNMENT;
  if (ReadAt(fd, first, &candidate, sizeof candidate) &&
      std::memcmp(&candidate, &archive.header, sizeof candidate) == 0)
    return static_cast<uint32_t>(first);
  long span = std::min(length, kScanLimit + static_cast<long>(ARC_HEADER_SIZE) - 1);
  std::vector<uint8_t> head(static_cast<size_t>(span));
  if (!ReadAt(fd, 0, head.data(), static_cast<unsigned>(head.size()))) return 0;
  const uint8_t* image = reinterpret_cast<const uint8_t*>(&archive.header);
  for (long i = 0; i + static_cast<long>(ARC_HEADER_SIZE) <= span; ++i)
    if (head[static_cast<size_t>(i)] == image[0] &&
        std::memcmp(&head[static_cast<size_t>(i)], image, ARC_HEADER_SIZE) == 0)
      return static_cast<uint32_t>(i);
  return 0;
}

std::vector<int16_t> PackageIndices(const QVArchive& archive) {
  std::vector<int16_t> indices;
  for (auto it = archive.packageList.begin(); it != archive.packageList.end(); ++it) {
    int16_t index = GetI16((*it)->packageHeader->index);
    if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
  }
  return indices;
}

const QVPackHeader* FindPackage(const QVArchive& archive, int16_t index) {
  for (auto it = archive.packageList.begin(); it != archive.packageList.end(); ++it)
    if (GetI16((*it)->packageHeader->index) == index) return (*it)->packageHeader;
  return nullptr;
}

}  // namespace zpa
