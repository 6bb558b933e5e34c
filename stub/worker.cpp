// The worker thread's unpacking (see worker.h). It runs while the first
// thread only pumps messages; it reads the own executable path and the
// result window, both set before it started, and leaves the temporary
// directory current behind it.
#include "stub/worker.h"

#include <cstring>

#include "archive/archive.h"
#include "common/package_index.h"
#include "platform/os2.h"
#include "stub/cleanup.h"
#include "stub/current_dir.h"
#include "stub/decimal.h"
#include "stub/dir_walk.h"
#include "stub/end_of_run.h"
#include "stub/messages.h"
#include "stub/private_dir.h"
#include "stub/probe.h"
#include "stub/process_values.h"
#include "stub/trace.h"
#include "stub/worker_result.h"

namespace {

// A file another user could have put there, or could change under us, is
// not trusted to carry the installer (a link counts as such a file). The
// file is opened first, without following a link at its name, and what was
// opened is judged, so that a swap after the check cannot plant a runtime:
// the descriptor, or -1 for a file that is not tried.
int OpenTrustedArchive(const char* path) {
  int fd = rtl::open(path, RTL_O_RDONLY | RTL_O_BINARY | RTL_O_NOFOLLOW, 0);
  if (fd == -1) return -1;
  PATHIDENTITY id;
  if (DosQueryFileIdentity(fd, &id) == NO_ERROR && !id.isDirectory && !id.othersMayWrite)
    return fd;
  rtl::close(fd);
  return -1;
}

// Watches the extraction: stops it between two blocks once the run is
// asked to end, and tells the trace about each entry it reaches.
class ExtractionWatch final : public EntryObserver {
 public:
  void entryDone(const QVFileHeader&, const EntryOutcome& outcome) override {
    NoteUnpacking();
    if (!TraceOn()) return;
    char size[DECIMAL_TEXT_SIZE];
    FormatDecimal(outcome.outputSize, size);
    if (outcome.extracted)
      Trace("entry", outcome.path, ", ", size, " bytes: extracted");
    else
      TraceCode("entry", outcome.path, outcome.code, ": failed");
  }
  bool continueWalk() override {
    NoteUnpacking();
    return !EndOfRunAsked();
  }
};

// What a failed copy left in the private directory goes before the next
// archive is tried, so that no file of it can mix with the next copy's:
// every name, while it is still the directory that was made.
void RemoveFailedCopy(const char* tempDir) {
  if (CheckPrivateDir(tempDir) == NO_ERROR) RemoveDirContents(tempDir, nullptr);
}

// Keeps the first failure that says more than "no runtime here".
void NoteFailure(ArchiveOutcome outcome, APIRET code, APIRET* firstFailure) {
  bool real = outcome == ArchiveOutcome::STOPPED ||
              (outcome == ArchiveOutcome::FAILED && code != ERROR_FILE_NOT_FOUND);
  if (real && *firstFailure == NO_ERROR) *firstFailure = code;
}

const char* const OUTCOME_TEXTS[] = {": unpacked", ": no runtime", ": failed, removed",
                                     ": private directory unusable, or the run asked to end"};

// Decoder threads for large bzip2 entries: a count in this variable, else
// one per processor.
constexpr const char* THREADS_VARIABLE = "TESMOR_STUB_THREADS";

int DecoderThreads() {
  const char* value = nullptr;
  if (DosScanEnv(THREADS_VARIABLE, &value) != NO_ERROR || value == nullptr) return 0;
  int count = 0;
  for (const char* c = value; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9' || count > 1000) return 0;
    count = count * 10 + (*c - '0');
  }
  return count;
}

}  // namespace

namespace {

// UnpackFromArchive of the file open as `fd` (-1: it could not be opened).
ArchiveOutcome Unpack(const char* archivePath, int fd, const char* tempDir, APIRET* code) {
  QVArchive archive;
  ArchiveOutcome outcome = ArchiveOutcome::NOT_CARRIED;
  archive.setDecoderThreads(DecoderThreads());
  APIRET rc = fd == -1 ? ARCERR_OPEN : archive.openArchiveHandle(fd);
  if (rc == ARCERR_CUT_SHORT) {
    long length = rtl::filelength(archive.archiveHandle());
    ownArchiveCut = {static_cast<uint32_t>(length < 0 ? 0 : length), archive.neededLength(),
                     archive.neededLengthExact()};
  }
  if (rc == NO_ERROR) {
    rc = CheckPrivateDir(tempDir);
    if (rc == NO_ERROR) rc = ChangeToDir(tempDir);
    // Made current by name: the check that it is still the one that was
    // made comes after that.
    if (rc == NO_ERROR) rc = CheckPrivateDir(tempDir);
    if (rc != NO_ERROR) outcome = ArchiveOutcome::STOPPED;
  }
  if (rc == NO_ERROR) {
    ExtractionWatch watch;
    archive.setEntryObserver(&watch);
    rc = archive.extractPackage(STUB_PACKAGE_INDEX);
    archive.setEntryObserver(nullptr);
    if (rc == NO_ERROR) {
      ModuleVersion version = {0, 0, 0};
      rc = ProbeExeVersion("TESMOR.EXE", &version, nullptr, 0);
    }
    if (rc == NO_ERROR) {
      outcome = ArchiveOutcome::UNPACKED;
    } else if (rc != ARCERR_PACKAGE_NOT_FOUND) {
      // An interrupted run tries no other archive.
      outcome = rc == ERROR_INTERRUPT ? ArchiveOutcome::STOPPED : ArchiveOutcome::FAILED;
      RemoveFailedCopy(tempDir);
    }
  }
  // Also after a failed open or change of directory: an archive that was
  // opened keeps its file until closeArchive.
  if (archive.archiveHandle() != -1) archive.closeArchive();
  TraceCode("archive", archivePath, rc, OUTCOME_TEXTS[static_cast<int>(outcome)]);
  *code = rc;
  return outcome;
}

// The first thread waits for nothing but the result: a post the window
// refuses (its queue full, or the window gone) is tried again, each time
// also straight to the first thread's queue, as WM_QUIT that carries it.
// Refused every time, the run is told in the trace, and the first thread
// takes the kept result when its loop ends.
void PostResult(APIRET result) {
  for (int tries = 0; tries < RESULT_POST_TRIES; ++tries) {
    if (tries > 0) DosSleep(RESULT_POST_PAUSE_MS);
    if (WinPostMsg(resultWindow, WM_USER, static_cast<MPARAM>(result), 0)) return;
    if (WinPostQueueMsg(messageQueue, WM_QUIT, static_cast<MPARAM>(result), RESULT_BY_QUEUE)) {
      TraceCode("result", "refused by the result window, sent to the queue", result);
      return;
    }
  }
  TraceCode("result", "refused by the result window and the queue", result);
  keptResult.store(result);
}

}  // namespace

ArchiveOutcome UnpackFromArchive(const char* archivePath, const char* tempDir, APIRET* code) {
  return Unpack(archivePath, rtl::open(archivePath, RTL_O_RDONLY | RTL_O_BINARY, 0), tempDir, code);
}

namespace {

// One search of the start directory: where to unpack, the first real
// failure so far, and the code that ended the search early.
struct ArchiveSearch {
  const char* tempDir;
  APIRET* firstFailure;
  APIRET result;
};

bool TryArchive(void* context, const char* path, const FILEFINDBUF3&) {
  ArchiveSearch* search = static_cast<ArchiveSearch*>(context);
  if (EndOfRunAsked()) {
    search->result = ERROR_INTERRUPT;
    return false;
  }
  int fd = OpenTrustedArchive(path);
  if (fd == -1) return true;
  APIRET code = NO_ERROR;
  ArchiveOutcome outcome = Unpack(path, fd, search->tempDir, &code);
  NoteFailure(outcome, code, search->firstFailure);
  if (outcome != ArchiveOutcome::UNPACKED && outcome != ArchiveOutcome::STOPPED) return true;
  search->result = code;
  return false;
}

}  // namespace

APIRET SearchAndUnpack(const char* dir, const char* pattern, const char* tempDir,
                       APIRET* firstFailure) {
  ArchiveSearch search = {tempDir, firstFailure, NO_ERROR};
  APIRET rc = ForEachFound(dir, pattern, FILE_NORMAL, TryArchive, &search);
  if (rc == NO_ERROR) return search.result;
  // Running out of names means none was good.
  return rc == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : rc;
}

void UnpackWorker(uintptr_t param) {
  const char* tempDir = reinterpret_cast<const char*>(param);
  // The directory the stub was started from; nothing has changed it yet.
  char startDir[CURRENT_DIR_SIZE];
  QueryCurrentDir(startDir, sizeof startDir);

  // The own archive first. One that cannot be opened is a damaged stub and
  // final, as is a private directory that cannot be used or a run asked to
  // end; one without the package, or whose copy failed, sends the search
  // on to the start directory's archives.
  APIRET result = NO_ERROR;
  ArchiveOutcome own = UnpackFromArchive(ownExePath, tempDir, &result);
  bool searchOn = own == ArchiveOutcome::FAILED ||
                  (own == ArchiveOutcome::NOT_CARRIED && result == ARCERR_PACKAGE_NOT_FOUND);
  if (searchOn && !EndOfRunAsked()) {
    APIRET firstFailure = NO_ERROR;
    NoteFailure(own, result, &firstFailure);
    result = SearchAndUnpack(startDir, "*.zpa", tempDir, &firstFailure);
    if (result != NO_ERROR && result != ERROR_INTERRUPT)
      result = SearchAndUnpack(startDir, "tesmor-*.exe", tempDir, &firstFailure);
    // An interrupted search says so; otherwise the first real failure
    // tells more than "none found".
    if (result != NO_ERROR && result != ERROR_INTERRUPT && firstFailure != NO_ERROR)
      result = firstFailure;
  }
  PostResult(result);
}
