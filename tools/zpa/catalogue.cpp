// Keeping the file headers the reader tells about while it loads the
// catalogue, and following its walk through them.
#include "tools/zpa/catalogue.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zpa {

void CatalogueCollector::archiveHeaderFound(int64_t position) {
  headerOffset_ = position < 0 ? 0 : static_cast<uint32_t>(position);
}

void CatalogueCollector::fileHeaderRead(const QVPackHeader& package, const QVFileHeader& header,
                                        int64_t position) {
  // The reader takes the packages in turn, every one with at least one file.
  if (&package != current_) {
    current_ = &package;
    packages_.push_back(CataloguePackage{package, {}});
  }
  CatalogueEntry entry{header, static_cast<uint32_t>(position),
                       GetU16(header.magic) == FILE_HEADER_MAGIC};
  packages_.back().entries.push_back(entry);
}

// The cursor moves on even when the headers differ, so the next call compares the following entry.
// The result points into the package given to start, which must outlive it unchanged.
const CatalogueEntry* EntryCursor::next(const QVFileHeader& header) {
  if (package_ == nullptr || next_ >= package_->entries.size()) return nullptr;
  const CatalogueEntry& e = package_->entries[next_++];
  return std::memcmp(&e.header, &header, sizeof header) == 0 ? &e : nullptr;
}

std::vector<int16_t> PackageIndices(const QVArchive& archive) {
  std::vector<int16_t> indices;
  for (auto it = archive.packageList().begin(); it != archive.packageList().end(); ++it) {
    int16_t index = GetI16((*it)->packageHeader->index);
    // Indices 1, 2, 1 give 1, 2: the first occurrence sets the place.
    if (std::find(indices.begin(), indices.end(), index) == indices.end()) indices.push_back(index);
  }
  return indices;
}

const CataloguePackage* FirstPackage(const std::vector<CataloguePackage>& packages, int16_t index) {
  for (const CataloguePackage& p : packages)
    if (GetI16(p.header.index) == index) return &p;
  return nullptr;
}

}  // namespace zpa
