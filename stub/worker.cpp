// The worker thread's unpacking (see worker.h). It runs while the first
// thread only pumps messages; it reads the own executable path and the
// result window, both set before it started, and leaves the temporary
// directory current behind it.
#include "stub/worker.h"

#include <cstring>

#include "archive/archive.h"
#include "common/join_path.h"
#include "common/package_index.h"
#include "platform/os2.h"
#include "stub/cleanup.h"
#include "stub/current_dir.h"
#include "stub/end_of_run.h"
#include "stub/find_buffer.h"
#include "stub/private_dir.h"
#include "stub/probe.h"
#include "stub/process_values.h"
#include "stub/progress.h"

namespace {

// A file another user could have put there, or could change under us, is
// not trusted to carry the installer (a link counts as such a file).
bool IsTrustedArchive(const char* path) {
  PATHIDENTITY id;
  return DosQueryPathIdentity(path, &id) == NO_ERROR && !id.isLink && !id.othersMayWrite;
}

// Stops the extraction between two blocks once the run is asked to end.
class EndOfRunWatch final : public EntryObserver {
 public:
  void entryDone(const QVFileHeader&, const EntryOutcome&) override {}
  bool continueWalk() override { return !EndOfRunAsked(); }
};

}  // namespace

APIRET UnpackFromArchive(const char* archivePath, const char* tempDir) {
  QVArchive archive;
  APIRET rc = archive.openArchive(archivePath);
  if (rc == NO_ERROR) rc = CheckPrivateDir(tempDir);
  if (rc == NO_ERROR) rc = ChangeToDir(tempDir);
  // Made current by name: the check that it is still the one that was made
  // comes after that.
  if (rc == NO_ERROR) rc = CheckPrivateDir(tempDir);
  if (rc == NO_ERROR) {
    EndOfRunWatch watch;
    archive.setEntryObserver(&watch);
    rc = archive.extractPackage(STUB_PACKAGE_INDEX);
    archive.setEntryObserver(nullptr);
    if (rc == NO_ERROR) {
      ModuleVersion version = {0, 0, 0};
      rc = ProbeExeVersion("TESMOR.EXE", &version, nullptr, 0);
      if (rc != NO_ERROR && CheckPrivateDir(tempDir) == NO_ERROR)
        DeleteFilesInDir(tempDir, RuntimeFileNames, RUNTIME_FILE_COUNT);
    }
  }
  // Also after a failed open or change of directory: an archive that was
  // opened keeps its file until closeArchive.
  if (archive.archiveHandle != -1) archive.closeArchive();
  return rc;
}

APIRET SearchAndUnpack(const char* dir, const char* pattern, const char* tempDir) {
  char path[CCHMAXPATH];
  if (!JoinPath(path, sizeof path, dir, pattern)) return ERROR_FILENAME_EXCED_RANGE;

  FindBuffer found;
  std::memset(&found, 0, sizeof found);
  HDIR search = HDIR_CREATE;
  ULONG count = 1;
  APIRET rc = DosFindFirst(path, &search, FILE_NORMAL, &found, sizeof found, &count,
                           FIL_STANDARD);
  while (rc == NO_ERROR && count > 0) {
    found.bytes[FIND_BUFFER_SIZE - 1] = '\0';
    if (EndOfRunAsked()) {
      DosFindClose(search);
      return ERROR_INTERRUPT;
    }
    // A name that does not fit the path buffer is passed over, never cut.
    if (JoinPath(path, sizeof path, dir, found.entry.achName) && IsTrustedArchive(path) &&
        UnpackFromArchive(path, tempDir) == NO_ERROR) {
      DosFindClose(search);
      return NO_ERROR;
    }
    count = 1;
    rc = DosFindNext(search, &found, sizeof found, &count);
  }
  DosFindClose(search);
  // Running out of names, however the platform says it, means none was good.
  if (rc == ERROR_NO_MORE_FILES || rc == NO_ERROR) return ERROR_FILE_NOT_FOUND;
  return rc;
}

void UnpackWorker(uintptr_t param) {
  const char* tempDir = reinterpret_cast<const char*>(param);
  // The directory the stub was started from; nothing has changed it yet.
  char startDir[264];
  QueryCurrentDir(startDir, sizeof startDir);

  APIRET result = UnpackFromArchive(OwnExePath, tempDir);
  if (result == ARCERR_PACKAGE_NOT_FOUND && !EndOfRunAsked()) {
    result = SearchAndUnpack(startDir, "*.zpa", tempDir);
    if (result != NO_ERROR && result != ERROR_INTERRUPT)
      result = SearchAndUnpack(startDir, "tesmor-*.exe", tempDir);
  }
  WinPostMsg(ResultWindow, WM_USER, static_cast<MPARAM>(result), 0);
}
