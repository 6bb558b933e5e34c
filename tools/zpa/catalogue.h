// The full file headers of an open archive, for listing and for the totals
// of the progress bar. The reader keeps only each file's name and package;
// zpa reads the headers again through the reader's own descriptor.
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

// Reads the file headers of every package of `archive` (opened), in archive
// order. 0, or ARCERR_SEEK / ARCERR_READ when a header cannot be reached
// (the entries of a package read before that are kept).
ResultCode ReadCatalogue(QVArchive& archive, std::vector<CataloguePackage>* packages);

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

// Where the archive begins in its file: the extension's archive start for
// revision 4; for revision 3 the offset at which the reader found the header,
// found again the way the reader looks for it.
uint32_t ArchiveStart(QVArchive& archive);

// The indices of the packages in archive order, each once: the reader
// extracts the first package of an index, so a later one of the same index
// cannot be reached.
std::vector<int16_t> PackageIndices(const QVArchive& archive);

// The package of `archive` with `index` that extraction takes (the first),
// or null.
const QVPackHeader* FindPackage(const QVArchive& archive, int16_t index);

}  // namespace zpa
