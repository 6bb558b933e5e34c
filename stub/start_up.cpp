// The start-up sequence (see start_up.h). It ignores the command line: the
// stub's own options are taken before it (own_options.h).
#include "stub/start_up.h"

#include "platform/os2.h"
#include "stub/decimal.h"
#include "stub/decision.h"
#include "stub/end_of_run.h"
#include "stub/messages.h"
#include "stub/private_dir.h"
#include "stub/process_values.h"
#include "stub/sweep.h"
#include "stub/temp_dir.h"
#include "stub/trace.h"

namespace {

const char ERROR_TITLE[] = "Tesmor: Error";
constexpr ULONG ERROR_BOX_ID = 1;

}  // namespace

void PreparePrivateDir(const char* platformDefaultTempDir, const char* userPrivateDir,
                       char* tempDir, size_t size) {
  const char* base = ChooseTempBase(platformDefaultTempDir);
  APIRET rc = CheckTempBase(base);
  bool unsafe = rc == STUBERR_UNSAFE_TEMP_DIR || rc == STUBERR_UNSAFE_TEMP_LINK;
  if (unsafe && IsUserPrivateDir(userPrivateDir)) {
    base = userPrivateDir;
    rc = CheckTempBase(base);
  }
  if (rc != NO_ERROR) {
    RefusePrivateDir(base, rc);
    return;
  }
  SweepAbandonedDirs(base);
  MakePrivateDir(base, tempDir, size);
}

void FindOwnExePath() {
  TIB* tib = nullptr;
  PIB* pib = nullptr;
  ownExePath[0] = '\0';
  if (DosGetInfoBlocks(&tib, &pib) == NO_ERROR && pib != nullptr &&
      DosQueryModuleName(pib->pib_hmte, sizeof ownExePath, ownExePath) != NO_ERROR)
    ownExePath[0] = '\0';
  ownExePath[sizeof ownExePath - 1] = '\0';
}

int StubMain(const char* platformDefaultTempDir, const char* userPrivateDir) {
  anchorBlock = WinInitialize(0);
  messageQueue = WinCreateMsgQueue(anchorBlock, 0);

  FindOwnExePath();
  TraceStart();
  Trace("run", ownExePath);
  char tempDir[CCHMAXPATH] = "";
  PreparePrivateDir(platformDefaultTempDir, userPrivateDir, tempDir, sizeof tempDir);
  if (TraceOn()) TraceCode("private directory", tempDir, CheckPrivateDir(tempDir));

  bool textLost = false;
  char* errorText = DecideAndLaunch(tempDir, &textLost);
  // A failure whose text found no memory is still a failure: it ends as a
  // lack of memory does, with that code and its fixed text.
  if (textLost && !EndOfRunAsked()) return EndForLackOfMemory();
  int result = EndRun(errorText, 0);
  rtl::free(errorText);
  return result;
}

int EndRun(const char* errorText, int exitCode, void (*removed)()) {
  // Gone before the box, which may stay open for long: whatever the run
  // made is removed on every path.
  TraceCode("clean-up", "the private directory", RemovePrivateDir());
  if (removed != nullptr) removed();

  int result = 0;
  if (errorText != nullptr && !EndOfRunAsked()) {
    result = static_cast<int>(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, errorText, ERROR_TITLE,
                                            ERROR_BOX_ID, MB_OK | MB_ERROR | MB_MOVEABLE));
    if (result == static_cast<int>(MBID_ERROR)) Trace("message box", "not shown: ", errorText);
  }
  // A run the user ended (also while the box was open) ends with the
  // platform's result for it.
  ULONG endResult = 0;
  if (EndOfRunAsked(&endResult)) result = static_cast<int>(endResult);
  if (exitCode != 0) result = exitCode;
  char number[DECIMAL_TEXT_SIZE];
  Trace("end", "exit code ", FormatDecimal(static_cast<uint32_t>(result), number));
  TraceEnd();
  return result;
}

int EndForLackOfMemory(void (*removed)()) {
  return EndRun(UnhandledErrorWithoutAllocation(ERROR_NOT_ENOUGH_MEMORY),
                static_cast<int>(ERROR_NOT_ENOUGH_MEMORY), removed);
}
