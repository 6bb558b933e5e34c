// QVArchive's construction, destruction and closeArchive.
#include <cstring>

#include "archive/archive.h"
#include "platform/os2.h"

QVArchive::QVArchive()
    : BSRoot(&QVARCHIVE_CLASS),
      archiveHandle(-1),
      outputHandle(-1),
      scriptText(nullptr),
      extendedData(nullptr) {
  std::memset(&header, 0, sizeof header);
  std::memset(&extHeader, 0, sizeof extHeader);
  std::memset(archivePath, 0, sizeof archivePath);
  fileList.ownsItems = 1;
  packageList.ownsItems = 1;
  BuildCrcTable(crcTable);
  BuildCrcSlices(crcTable, &crcSlices_);
}

QVArchive::~QVArchive() {
  // Packages first, then files: the order in which the lists were filled
  // does not matter, the documented release order does.
  listimpl::Destroy(&packageList.header, packageList.ownsItems != 0);
  listimpl::Destroy(&fileList.header, fileList.ownsItems != 0);
  if (scriptText != nullptr) rtl::free(scriptText);
  if (extendedData != nullptr) rtl::free(extendedData);
}

ResultCode QVArchive::closeArchive() {
  rtl::close(archiveHandle);
  archiveHandle = -1;
  return NO_ERROR;
}
