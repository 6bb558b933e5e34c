// The decision sequence (see decision.h). A profile entry whose directory
// holds no usable TESMOR.EXE is removed, so that the next run behaves as if
// nothing were installed; a failed unpacking is reported only when there is
// no installed copy to fall back on.
#include "stub/decision.h"

#include "common/join_path.h"
#include "platform/os2.h"
#include "stub/cleanup.h"
#include "stub/decimal.h"
#include "stub/end_of_run.h"
#include "stub/installed_path.h"
#include "stub/launch.h"
#include "stub/messages.h"
#include "stub/private_dir.h"
#include "stub/probe.h"
#include "stub/progress.h"
#include "stub/trace.h"

namespace {

// The row of the decision table that the unpacking's result U settles,
// given the installed copy's result and whether it is merely older than
// 1.0.8.
void TraceRow(APIRET installed, bool preferCarried, APIRET unpacked) {
  if (!TraceOn()) return;
  ULONG row = preferCarried ? 2 : installed == STUBERR_INSTALLED_TOO_OLD ? 4 : 7;
  if (unpacked != NO_ERROR) row += preferCarried || unpacked != ERROR_FILE_NOT_FOUND ? 2 : 1;
  if (preferCarried && unpacked != NO_ERROR) row = 3;
  char number[DECIMAL_TEXT_SIZE];
  Trace("row", FormatDecimal(row, number));
}

}  // namespace

char* DecideAndLaunch(const char* tempDir) {
  char installedDir[CCHMAXPATH] = {};
  char installedExe[INSTALLED_EXE_PATH_SIZE] = {};
  char versionText[VERSION_TEXT_SIZE] = {};
  ModuleVersion version = {0, 0, 0};
  const char* launchDir = nullptr;
  bool useCarried = false;
  bool preferCarried = false;
  bool composed = false;
  char* errorText = nullptr;

  APIRET rc = QueryInstalledPath(installedDir, sizeof installedDir);
  TraceCode("profile entry", installedDir[0] != '\0' ? installedDir : "none", rc);
  if (rc == NO_ERROR) {
    if (JoinPath(installedExe, sizeof installedExe, installedDir, "TESMOR.EXE"))
      rc = ProbeExeVersion(installedExe, &version, versionText, sizeof versionText);
    else
      rc = ERROR_FILENAME_EXCED_RANGE;
    TraceCode("installed copy", installedExe, rc);
    if (versionText[0] != '\0') Trace("installed version", versionText);
  }
  if (rc == NO_ERROR) {
    launchDir = installedDir;
    preferCarried = VersionBelow(version, 1, 0, 8);
  }

  if (rc != NO_ERROR && rc != STUBERR_INSTALLED_TOO_OLD && rc != STUBERR_NOT_INSTALLED) {
    // The user's registration goes only when the directory proves it wrong;
    // any other error is reported as it is, and the entry stays.
    Trace("row", "10");
    if (ProvesEntryInvalid(rc)) {
      APIRET removed = RemoveInstalledEntry();
      TraceCode("profile entry", "removed", removed);
      if (removed == NO_ERROR)
        AppendInvalidEntryMessage(errorText, installedDir);
      else
        AppendInvalidEntryNotRemovedMessage(errorText, installedDir, removed);
      composed = true;
    }
  } else {
    if (rc != NO_ERROR || preferCarried) {
      APIRET installed = rc;
      rc = EndOfRunAsked() ? ERROR_INTERRUPT : UnpackWithProgress(tempDir);
      TraceCode("unpacking", tempDir, rc);
      if (rc != ERROR_INTERRUPT) TraceRow(installed, preferCarried, rc);
      if (rc == NO_ERROR) {
        launchDir = tempDir;
        useCarried = true;
      } else if (preferCarried && rc != ERROR_INTERRUPT) {
        rc = NO_ERROR;
      } else if (rc == ERROR_FILE_NOT_FOUND) {
        if (versionText[0] != '\0')
          AppendTooOldMessage(errorText, installedDir, versionText);
        else
          AppendNeedInstallMessage(errorText);
        composed = true;
      }
    } else {
      Trace("row", "1");
    }
    // Nothing is started once the run is ending, nor from a private
    // directory that is no longer the one that was made.
    if (rc == NO_ERROR && launchDir != nullptr && EndOfRunAsked()) rc = ERROR_INTERRUPT;
    if (rc == NO_ERROR && launchDir != nullptr && useCarried) rc = CheckPrivateDir(tempDir);
    if (rc == NO_ERROR && launchDir != nullptr) {
      rc = LaunchInstaller(launchDir, useCarried);
      if (rc == NO_ERROR && useCarried && CheckPrivateDir(tempDir) == NO_ERROR) {
        APIRET deleted = DeleteFilesInDir(tempDir, RuntimeFileNames, RUNTIME_FILE_COUNT);
        if (deleted == NO_ERROR) NoteRuntimeFilesDeleted();
        TraceCode("clean-up", "the runtime files", deleted);
      }
    }
  }

  if (!composed) composed = AppendUnsafeTempDirMessage(errorText, PrivateDirBase(), rc);
  if (rc != NO_ERROR && !composed) AppendUnhandledError(errorText, rc);
  return errorText;
}
