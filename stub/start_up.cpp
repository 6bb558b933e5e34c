// The start-up sequence (see start_up.h). It ignores the command line: the
// stub has none.
#include "stub/start_up.h"

#include "platform/os2.h"
#include "stub/decision.h"
#include "stub/process_values.h"
#include "stub/temp_dir.h"

namespace {

const char ERROR_TITLE[] = "Tesmor: Error";
constexpr ULONG ERROR_BOX_ID = 1;

}  // namespace

int StubMain(const char* platformDefaultTempDir) {
  AnchorBlock = WinInitialize(0);
  MessageQueue = WinCreateMsgQueue(AnchorBlock, 0);

  TIB* tib = nullptr;
  PIB* pib = nullptr;
  OwnExePath[0] = '\0';
  if (DosGetInfoBlocks(&tib, &pib) == NO_ERROR && pib != nullptr &&
      DosQueryModuleName(pib->pib_hmte, sizeof OwnExePath, OwnExePath) != NO_ERROR)
    OwnExePath[0] = '\0';
  OwnExePath[sizeof OwnExePath - 1] = '\0';

  const char* base = ChooseTempBase(platformDefaultTempDir);
  char tempDir[CCHMAXPATH];
  bool created = CreatePrivateTempDir(base, tempDir, sizeof tempDir) == NO_ERROR;

  char* errorText = DecideAndLaunch(tempDir);
  int result = 0;
  if (errorText != nullptr) {
    result = static_cast<int>(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, errorText, ERROR_TITLE,
                                            ERROR_BOX_ID, MB_OK | MB_ERROR | MB_MOVEABLE));
    rtl::free(errorText);
  }
  // Refused while anything is left in it, as after a failed launch.
  if (created) DosDeleteDir(tempDir);
  return result;
}
