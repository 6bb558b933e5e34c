// An archive opened for list, extract, verify and script: the reader's
// QVArchive on the host platform, with the error line for a failed open,
// the catalogue as the reader read it, and the archive's reads served by a
// read-ahead buffer while it is open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/platform.h"
#include "tools/zpa/archive_reads.h"
#include "tools/zpa/catalogue.h"

namespace zpa {

// The platform's name for a host path: drive C: is the host's root
// (posixhost::HOST_ROOT_DRIVE), so an absolute host path behind "C:" means
// the same file whatever drive the platform considers current, and the
// path need not be normalised first (ToOs2Path picks the mapped drive whose
// root holds the path, which a ".." in it could lead astray).
std::string PlatformPath(const std::string& hostPath);

class ArchiveFile {
 public:
  ArchiveFile();
  // Closes the archive file and destroys the reader's object.
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // Opens and loads the archive; on failure writes the error line naming
  // `hostPath` and returns false. With `readCutShort`, a file that ends
  // before its archive does is said so as a warning and kept open with what
  // could be read (cutShort() then says so).
  bool open(const std::string& hostPath, bool readCutShort = false);
  bool cutShort() const { return cutShort_; }

  QVArchive& archive() { return *archive_; }
  const std::string& name() const { return name_; }
  // Every package with its file headers, in archive order.
  const std::vector<CataloguePackage>& catalogue() const { return collector_.packages(); }
  // Where the archive begins in its file: the extension's archive start
  // for revision 4, else the offset at which the header was found.
  uint32_t archiveStart() const;

 private:
  QVArchive* archive_;
  std::string name_;
  bool opened_ = false;
  bool cutShort_ = false;
  CatalogueCollector collector_;
  ArchiveReads reads_;
  platform::Platform readAhead_;
  platform::Platform* previous_ = nullptr;
};

}  // namespace zpa
