// The length behind a size mismatch, measured by the reader itself.
#include "tools/zpa/entry_size.h"

#include <cstdint>

#include "tools/zpa/messages.h"

namespace zpa {

std::string Failure(const QVFileHeader& header, const EntryOutcome& outcome,
                    const CatalogueEntry* entry, QVArchive& archive) {
  if (outcome.reason != EntryFailure::SIZE_MISMATCH || entry == nullptr)
    return DescribeEntryFailure(header, outcome);
  // Counting stops a little past the declared size: enough to say "more".
  uint64_t cap = static_cast<uint64_t>(GetU32(header.fileSize)) + (1u << 20);
  if (cap > UINT32_MAX) cap = UINT32_MAX;
  int64_t real = archive.measureEntry(
      header, static_cast<int64_t>(entry->headerOffset) + static_cast<int64_t>(FILE_HEADER_SIZE),
      static_cast<uint32_t>(cap));
  return DescribeEntryFailure(header, outcome, real,
                              real >= 0 && static_cast<uint64_t>(real) >= cap);
}

}  // namespace zpa
