// The catalogue's list items: a package header record, a file entry with its
// name. Each owns what it was given and returns it to the allocator.
#include "archive/archive.h"
#include "platform/os2.h"

QVPackHeaderLI::QVPackHeaderLI(QVPackHeader* record)
    : BSRoot(&QVPACKHEADERLI_CLASS), packageHeader(record) {}

QVPackHeaderLI::~QVPackHeaderLI() { rtl::free(packageHeader); }

QVFileLI::QVFileLI(FileEntry* entry) : BSRoot(&QVFILELI_CLASS), fileEntry(entry) {}

QVFileLI::~QVFileLI() {
  if (fileEntry != nullptr) rtl::free(fileEntry->name);
  rtl::free(fileEntry);
}
