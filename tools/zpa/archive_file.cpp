// Opening an archive through the reader. The reader sees only the
// platform's paths and descriptors; the host is asked directly only to
// explain why an archive could not be opened.
#include "tools/zpa/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/os2.h"
#include "platform/posix/files/host_path.h"
#include "tools/zpa/messages.h"
#include "tools/zpa/thread_count.h"

namespace zpa {

std::string PlatformPath(const std::string& hostPath) {
  const std::string drive = {static_cast<char>('A' + posixhost::HOST_ROOT_DRIVE - 1), ':'};
  if (!hostPath.empty() && hostPath[0] == '/') return drive + hostPath;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return hostPath;
  std::string dir = cwd;
  if (dir.back() != '/') dir += '/';
  return drive + dir + hostPath;
}

ArchiveFile::ArchiveFile()
    : archive_(new (std::nothrow) QVArchive), reads_(platform::Current().files) {
  if (archive_ != nullptr) {
    archive_->setDecoderThreads(ThreadCount());
    archive_->setCatalogueObserver(&collector_);
  }
}

ArchiveFile::~ArchiveFile() {
  if (archive_ != nullptr && opened_) archive_->closeArchive();
  delete archive_;
  if (previous_ != nullptr) platform::SetCurrent(previous_);
}

uint32_t ArchiveFile::archiveStart() const {
  if (GetI16(archive_->header().revision) == 4) return GetU32(archive_->extHeader().archiveStart);
  return collector_.headerOffset();
}

bool ArchiveFile::open(const std::string& hostPath, bool readCutShort) {
  name_ = hostPath;
  if (archive_ == nullptr) {
    ReportError(hostPath, DescribeResult(ARCERR_OUT_OF_MEMORY), ARCERR_OUT_OF_MEMORY);
    return false;
  }
  // The platform opens a directory like a file; the reader would only say
  // that it found no archive in it.
  struct stat st;
  if (stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    ReportError(hostPath, "is a directory, not an archive");
    return false;
  }
  // The reader seeks to the trailer and to every package; a pipe cannot.
  bool fromPipe = hostPath == "-";
  if (!fromPipe && stat(hostPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISBLK(st.st_mode))
    fromPipe = true;
  if (fromPipe) {
    ReportError(hostPath, "archives are read from seekable files only, not from a pipe, "
                          "a terminal or standard input; save it to a file first");
    return false;
  }
  // Opened here, so that the read-ahead knows the descriptor from the
  // first read of the header search on.
  readAhead_ = platform::Current();
  readAhead_.files = &reads_;
  previous_ = platform::SetCurrent(&readAhead_);
  int32_t archiveFd = rtl::open(PlatformPath(hostPath).c_str(), RTL_O_RDONLY | RTL_O_BINARY, 0);
  ResultCode rc = ARCERR_OPEN;
  if (archiveFd != -1) {
    reads_.watch(archiveFd);
    rc = archive_->openArchiveHandle(archiveFd);
  }
  opened_ = archive_->archiveHandle() != -1;
  if (rc == NO_ERROR) return true;
  std::string words = DescribeResult(rc);
  if (rc == ARCERR_OPEN) {
    // The reader gives no reason; the host's own open tells it.
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == -1)
      words += std::string(": ") + std::strerror(errno);
    else
      ::close(fd);
  } else if (rc == ARCERR_CUT_SHORT) {
    long length = st.st_size;
    if (stat(hostPath.c_str(), &st) == 0) length = st.st_size;
    words = "the file ends early: it has " + std::to_string(length) + " bytes, but the archive in it " +
            "says it should have " + (archive_->neededLengthExact() ? "" : "at least ") +
            std::to_string(archive_->neededLength()) + "; download or copy it again";
    if (readCutShort) {
      cutShort_ = true;
      ReportNote(hostPath, "warning: " + words + "; what can be read follows");
      return true;
    }
  } else if (rc == ARCERR_REVISION_TOO_OLD || rc == ARCERR_REVISION_UNKNOWN) {
    words += "; this one has revision " + std::to_string(GetI16(archive_->header().revision));
  }
  ReportError(hostPath, words, rc);
  return false;
}

}  // namespace zpa
