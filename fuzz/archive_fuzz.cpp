// Fuzz target: open an arbitrary file as an archive and extract every
// package it lists into a scratch directory with planted links, a FIFO and
// a read-only file, then verify each package as well. Findings besides the
// sanitizers': a result code outside the documented set, an extracted file
// whose size is not the declared one, an entry producing more than its
// declared size, and anything fuzz_scratch.h checks (nothing outside the
// target, no descriptor left open).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "archive/archive.h"
#include "fuzz/fuzz_scratch.h"
#include "platform/os2.h"
#include "platform/posix/host_platform.h"
#include "platform/posix/files/host_path.h"

namespace {

// More would only repeat the same paths; it keeps a run short.
constexpr int PACKAGES_WALKED = 16;

[[noreturn]] void Finding(const char* what, unsigned long value) {
  std::fprintf(stderr, "FINDING: %s: %lu\n", what, value);
  std::abort();
}

bool IsLoadCode(ResultCode rc) {
  switch (rc) {
    case NO_ERROR: case ARCERR_OPEN: case ARCERR_HEADER_NOT_FOUND: case ARCERR_SEEK:
    case ARCERR_READ: case ARCERR_REVISION_TOO_OLD: case ARCERR_REVISION_UNKNOWN:
    case ARCERR_SCRIPT_DECOMPRESS: case ARCERR_INVALID_DATA: case ARCERR_OUT_OF_MEMORY:
    case ARCERR_CUT_SHORT:
      return true;
    default:
      return false;
  }
}

// The walk's own codes, and the platform's for a file it cannot create or
// write (a failed entry reports its cause).
bool IsExtractCode(ResultCode rc) {
  switch (rc) {
    case NO_ERROR: case ARCERR_SEEK: case ARCERR_READ: case ARCERR_INVALID_DATA:
    case ARCERR_UNKNOWN_METHOD:
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_ACCESS_DENIED: case ERROR_NOT_ENOUGH_MEMORY: case ERROR_SHARING_VIOLATION:
    case ERROR_INVALID_PARAMETER: case ERROR_OPEN_FAILED: case ERROR_DISK_FULL:
    case ERROR_INVALID_NAME: case ERROR_FILENAME_EXCED_RANGE:
      return true;
    default:
      return false;
  }
}

// Checks every entry as it ends: never more than the declared size, and an
// extracted file on disk with exactly that size.
class SizeCheck final : public EntryObserver {
 public:
  bool writing = true;
  void entryDone(const QVFileHeader& header, const EntryOutcome& outcome) override {
    uint32_t declared = GetU32(header.fileSize);
    if (outcome.outputSize > declared) Finding("output beyond the declared size", outcome.outputSize);
    if (!writing || !outcome.extracted) return;
    posixhost::HostPath hp;
    struct stat st;
    if (posixhost::MapPath(outcome.path, &hp) != NO_ERROR || ::lstat(hp.path.c_str(), &st) != 0)
      Finding("extracted entry without its file", declared);
    if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != declared)
      Finding("extracted file of another size", static_cast<unsigned long>(st.st_size));
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::SetCurrent(&posixhost::HostPlatform());
  const zpfuzz::Scratch& s = zpfuzz::TheScratch();
  if (DosSetCurrentDir(s.target.c_str()) != NO_ERROR) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const zpfuzz::Scratch& s = zpfuzz::TheScratch();
  zpfuzz::WriteInput(data, size);
  int descriptor = zpfuzz::LowestFreeDescriptor();
  {
    QVArchive archive;
    SizeCheck check;
    archive.setEntryObserver(&check);
    ResultCode rc = archive.openArchive(s.input.c_str());
    if (!IsLoadCode(rc)) Finding("undocumented load code", rc);
    if (rc == NO_ERROR) {
      std::set<int16_t> seen;
      for (auto it = archive.packageList().begin();
           it != archive.packageList().end() && static_cast<int>(seen.size()) < PACKAGES_WALKED; ++it) {
        int16_t index = GetI16((*it)->packageHeader->index);
        if (!seen.insert(index).second) continue;
        check.writing = true;
        rc = archive.extractPackage(index);
        if (!IsExtractCode(rc)) Finding("undocumented extraction code", rc);
        check.writing = false;
        rc = archive.verifyPackage(index);
        if (!IsExtractCode(rc)) Finding("undocumented verification code", rc);
      }
      // An index no package has: found nothing, read nothing.
      bool listed = false;
      for (auto it = archive.packageList().begin(); it != archive.packageList().end(); ++it)
        listed = listed || GetI16((*it)->packageHeader->index) == INT16_MIN;
      if (!listed && archive.extractPackage(INT16_MIN) != ARCERR_PACKAGE_NOT_FOUND)
        Finding("a package no header names was found", 0);
    }
    if (archive.archiveHandle() != -1) archive.closeArchive();
  }
  zpfuzz::CheckAndClean(descriptor);
  return 0;
}
