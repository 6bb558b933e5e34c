// QVArchive's construction, destruction and closeArchive.
#include <cstring>

#include "archive/archive.h"
#include "platform/os2.h"

QVArchive::QVArchive()
    : BSRoot(&QVARCHIVE_CLASS),
      archiveHandle_(-1),
      outputHandle_(-1),
      scriptText_(nullptr),
      extendedData_(nullptr) {
  std::memset(&header_, 0, sizeof header_);
  std::memset(&extHeader_, 0, sizeof extHeader_);
  std::memset(archivePath_, 0, sizeof archivePath_);
  fileList_.ownsItems = 1;
  packageList_.ownsItems = 1;
  BuildCrcTable(crcTable_);
  BuildCrcSlices(crcTable_, &crcSlices_);
}

QVArchive::~QVArchive() {
  // Packages first, then files: the order in which the lists were filled
  // does not matter, the documented release order does.
  listimpl::Destroy(&packageList_.header, packageList_.ownsItems != 0);
  listimpl::Destroy(&fileList_.header, fileList_.ownsItems != 0);
  if (scriptText_ != nullptr) rtl::free(scriptText_);
  if (extendedData_ != nullptr) rtl::free(extendedData_);
}

ResultCode QVArchive::closeArchive() {
  rtl::close(archiveHandle_);
  archiveHandle_ = -1;
  return NO_ERROR;
}
