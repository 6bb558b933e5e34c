// Walking the file headers of an open archive, as the reader's own
// catalogue walk does: from each package's first-file position, header by
// header, skipping the data by their compressed size.
#include "tools/zpa/catalogue.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/header_scan.h"
#include "platform/os2.h"

namespace zpa {
ResultCode ReadCatalogue(QVArchive& archive, std::vector<CataloguePackage>* packages) {
  packages->clear();
  for (auto it = archive.packageList().begin(); it != archive.packageList().end(); ++it) {
    CataloguePackage package;
    package.header = *(*it)->packageHeader;
    int16_t count = GetI16(package.header.fileCount);
    int64_t position = GetI32(package.header.firstFilePosition);
    for (int16_t f = 0; f < count; ++f) {
      CatalogueEntry entry;
      if (position < 0 || position > LARGEST_POSITION) return ARCERR_SEEK;
      if (rtl::lseek(archive.archiveHandle(), static_cast<long>(position), RTL_SEEK_SET) == -1)
        return ARCERR_SEEK;
      if (rtl::read(archive.archiveHandle(), &entry.header, sizeof entry.header) !=
          static_cast<int>(sizeof entry.header)) {
        // What was read stays, for a listing of an archive cut short.
        if (!package.entries.empty()) packages->push_back(package);
        return ARCERR_READ;
      }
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
  if (GetI16(archive.header().revision) == 4) return GetU32(archive.extHeader().archiveStart);
  // The reader's own search, run again, stops directly behind the header.
  QVArcHeader found;
  if (FindArcHeader(archive.archiveHandle(), &found) != NO_ERROR) return 0;
  long behind = rtl::tell(archive.archiveHandle());
  if (behind < static_cast<long>(ARC_HEADER_SIZE)) return 0;
  return static_cast<uint32_t>(behind - static_cast<long>(ARC_HEADER_SIZE));
}

std::vector<int16_t> PackageIndices(const QVArchive& archive) {
  std::vector<int16_t> indices;
  for (auto it = archive.packageList().begin(); it != archive.packageList().end(); ++it) {
    int16_t index = GetI16((*it)->packageHeader->index);
    if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
  }
  return indices;
}

const QVPackHeader* FindPackage(const QVArchive& archive, int16_t index) {
  for (auto it = archive.packageList().begin(); it != archive.packageList().end(); ++it)
    if (GetI16((*it)->packageHeader->index) == index) return (*it)->packageHeader;
  return nullptr;
}

}  // namespace zpa
