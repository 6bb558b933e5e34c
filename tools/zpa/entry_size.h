// The real length of an entry's data, for the message of an entry whose
// size does not match its header: the reader stops at the declared size,
// so its own count says only how far it got.
#pragma once

#include <cstdint>
#include <string>

#include "tools/zpa/catalogue.h"

namespace zpa {

// The number of bytes the entry's data give (stored: its data length;
// bzip2: decoded, at most `cap`), read with pread from the archive's host
// descriptor without moving its position. -1 when it cannot be told.
int64_t DecodedLength(int fd, const CatalogueEntry& entry, uint64_t cap);

// DescribeEntryFailure with the real length of the data for a size that
// does not match; `entry` may be null (the length is then not told).
std::string Failure(const QVFileHeader& header, const EntryOutcome& outcome,
                    const CatalogueEntry* entry, int archiveFd);

}  // namespace zpa
