// The full file headers of an archive with their positions, for listing,
// for the totals of the progress bar and for the messages of damaged
// entries. The reader keeps only each file's name and package; it tells
// zpa the rest while it loads the catalogue, after its own checks.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive.h"
#include "common/result_codes.h"

namespace zpa {

struct CatalogueEntry {
  QVFileHeader header;
  uint32_t headerOffset;
  bool intact;  // the header begins with FILE_HEADER_MAGIC
};

struct CataloguePackage {
  QVPackHeader header;
  std::vector<CatalogueEntry> entries;
};

// What the reader tells while it opens an archive, kept.
class CatalogueCollector final : public CatalogueObserver {
 public:
  void archiveHeaderFound(int64_t position) override;
  void fileHeaderRead(const QVPackHeader& package, const QVFileHeader& header,
                      int64_t position) override;

  // Every package in archive order, each with its file headers.
  const std::vector<CataloguePackage>& packages() const { return packages_; }
  // The offset at which the reader found the archive header.
  uint32_t headerOffset() const { return headerOffset_; }

 private:
  std::vector<CataloguePackage> packages_;
  const QVPackHeader* current_ = nullptr;
  uint32_t headerOffset_ = 0;
};

// Follows the reader's walk over one package: the catalogue entry of each
// header that the reader's observer is told about, in turn.
class EntryCursor {
 public:
  void start(const CataloguePackage* package) {
    package_ = package;
    next_ = 0;
  }
  // The entry whose header equals `header`, or null when the walk and the
  // catalogue part ways.
  const CatalogueEntry* next(const QVFileHeader& header);

 private:
  const CataloguePackage* package_ = nullptr;
  size_t next_ = 0;
};

// The indices of the packages in archive order, each once: the reader
// extracts the first package of an index, so a later one of the same index
// cannot be reached.
std::vector<int16_t> PackageIndices(const QVArchive& archive);

// The catalogue's package that extraction takes for `index` (the first of
// that index), or null.
const CataloguePackage* FirstPackage(const std::vector<CataloguePackage>& packages, int16_t index);

}  // namespace zpa
