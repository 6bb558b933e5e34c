// The real length of an entry's data, for the message of an entry whose
// size does not match its header: the reader stops at the declared size,
// so its own count says only how far it got; it measures again on request.
#pragma once

#include <string>

#include "tools/zpa/catalogue.h"

namespace zpa {

// DescribeEntryFailure with the real length of the data for a size that
// does not match; `entry` may be null (the length is then not told).
std::string Failure(const QVFileHeader& header, const EntryOutcome& outcome,
                    const CatalogueEntry* entry, QVArchive& archive);

}  // namespace zpa
