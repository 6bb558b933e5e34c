// The decision sequence (see decision.h). A profile entry whose directory
// holds no usable TESMOR.EXE is removed, so that the next run behaves as if
// nothing were installed; a failed unpacking is reported only when there is
// no installed copy to fall back on.
#include "stub/decision.h"

#include <cstring>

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

// The trace's names of the rows, in the order of DecisionRow from row 1
// on, one after another: one block of text, with no table of pointers for
// the loader to relocate.
const char ROW_NAMES[] =
    "installed-current\0carried-over-older\0older-after-failed-unpacking\0"
    "carried-over-too-old\0too-old-none-carried\0too-old-unpacking-failed\0"
    "carried-none-installed\0none-installed-none-carried\0none-installed-unpacking-failed\0"
    "entry-unusable\0installed-untrusted";

void Settle(ChosenCopy* chosen, DecisionRow row) {
  chosen->row = row;
  if (!TraceOn()) return;
  const char* name = ROW_NAMES;
  for (int n = 1; n < static_cast<int>(row); ++n) name += std::strlen(name) + 1;
  char number[DECIMAL_TEXT_SIZE];
  Trace("row", FormatDecimal(static_cast<uint32_t>(row), number), " (", name, ")");
}

// Row 10: the user's registration goes only when the directory proves it
// wrong; any other error is reported as it is (a profile too large to be
// read as such), and the entry stays.
void RejectEntry(ChosenCopy* chosen, APIRET installed, bool profileTooLarge) {
  Settle(chosen, DecisionRow::ENTRY_UNUSABLE);
  chosen->code = installed;
  if (profileTooLarge) {
    AppendProfileTooLargeMessage(chosen->text);
    chosen->composed = true;
  }
  if (!ProvesEntryInvalid(installed)) return;
  APIRET removed = RemoveInstalledEntry();
  TraceCode("profile entry", "removed", removed);
  if (removed == NO_ERROR)
    AppendInvalidEntryMessage(chosen->text, chosen->installedDir);
  else
    AppendInvalidEntryNotRemovedMessage(chosen->text, chosen->installedDir, removed);
  chosen->composed = true;
}

// The rows that unpack: `installed` is the lookup's or the probe's result,
// 0 for a usable copy older than 1.0.8.
void ChooseAfterUnpacking(const char* tempDir, APIRET installed, ChosenCopy* chosen) {
  APIRET unpacked = EndOfRunAsked() ? ERROR_INTERRUPT : UnpackWithProgress(tempDir);
  TraceCode("unpacking", tempDir, unpacked);
  if (unpacked == ERROR_INTERRUPT) {
    chosen->code = ERROR_INTERRUPT;
    return;
  }
  bool older = installed == NO_ERROR;
  bool tooOld = installed == STUBERR_INSTALLED_TOO_OLD;
  if (unpacked == NO_ERROR) {
    Settle(chosen, older    ? DecisionRow::CARRIED_OVER_OLDER
                   : tooOld ? DecisionRow::CARRIED_OVER_TOO_OLD
                            : DecisionRow::CARRIED_NONE_INSTALLED);
    chosen->launchDir = tempDir;
    chosen->carried = true;
  } else if (older) {
    Settle(chosen, DecisionRow::OLDER_AFTER_FAILED_UNPACKING);
    chosen->launchDir = chosen->installedDir;
  } else if (unpacked == ERROR_FILE_NOT_FOUND) {
    Settle(chosen, tooOld ? DecisionRow::TOO_OLD_NONE_CARRIED
                          : DecisionRow::NONE_INSTALLED_NONE_CARRIED);
    chosen->composed = true;
  } else {
    Settle(chosen, tooOld ? DecisionRow::TOO_OLD_UNPACKING_FAILED
                          : DecisionRow::NONE_INSTALLED_UNPACKING_FAILED);
    chosen->code = unpacked;
  }
}

}  // namespace

void ChooseCopy(const char* tempDir, ChosenCopy* chosen) {
  char installedExe[INSTALLED_EXE_PATH_SIZE] = {};
  char versionText[VERSION_TEXT_SIZE] = {};
  ModuleVersion version = {0, 0, 0};

  APIRET installed = QueryInstalledPath(chosen->installedDir, sizeof chosen->installedDir);
  bool profileTooLarge = installed == ERROR_BUFFER_OVERFLOW;
  const char* dir = chosen->installedDir;
  TraceCode("profile entry", dir[0] != '\0' ? dir : "none", installed);
  if (installed == NO_ERROR) {
    InstalledTrust trust = InstalledTrust::TRUSTED;
    if (!JoinPath(installedExe, sizeof installedExe, dir, "TESMOR.EXE"))
      installed = ERROR_FILENAME_EXCED_RANGE;
    else
      installed = JudgeInstalledCopy(dir, installedExe, &trust);
    if (installed == NO_ERROR && trust != InstalledTrust::TRUSTED) {
      Trace("installed copy", installedExe, ": not started, ", InstalledDoubtText(trust));
      Settle(chosen, DecisionRow::INSTALLED_UNTRUSTED);
      AppendUntrustedInstalledMessage(chosen->text, installedExe, trust);
      chosen->composed = true;
      return;
    }
    if (installed == NO_ERROR)
      installed = ProbeExeVersion(installedExe, &version, versionText, sizeof versionText);
    TraceCode("installed copy", installedExe, installed);
    if (versionText[0] != '\0') Trace("installed version", versionText);
  }

  if (installed == NO_ERROR && !VersionBelow(version, 1, 0, 8)) {
    Settle(chosen, DecisionRow::INSTALLED_CURRENT);
    chosen->launchDir = dir;
  } else if (installed != NO_ERROR && installed != STUBERR_INSTALLED_TOO_OLD &&
             installed != STUBERR_NOT_INSTALLED) {
    RejectEntry(chosen, installed, profileTooLarge);
  } else {
    ChooseAfterUnpacking(tempDir, installed, chosen);
    if (chosen->row == DecisionRow::TOO_OLD_NONE_CARRIED)
      AppendTooOldMessage(chosen->text, dir, versionText);
    else if (chosen->row == DecisionRow::NONE_INSTALLED_NONE_CARRIED)
      AppendNeedInstallMessage(chosen->text);
  }
}

APIRET StartChosenCopy(const ChosenCopy& chosen, const char* tempDir) {
  // Nothing is started once the run is ending, nor from a private
  // directory that is no longer the one that was made.
  if (EndOfRunAsked()) return ERROR_INTERRUPT;
  APIRET rc = chosen.carried ? CheckPrivateDir(tempDir) : NO_ERROR;
  if (rc == NO_ERROR) rc = LaunchInstaller(chosen.launchDir, chosen.carried);
  if (rc == NO_ERROR && chosen.carried && CheckPrivateDir(tempDir) == NO_ERROR) {
    APIRET deleted = DeleteFilesInDir(tempDir, RuntimeFileNames, RUNTIME_FILE_COUNT);
    if (deleted == NO_ERROR) NoteRuntimeFilesDeleted();
    TraceCode("clean-up", "the runtime files", deleted);
  }
  return rc;
}

char* DecideAndLaunch(const char* tempDir, bool* textLost) {
  ChosenCopy chosen;
  ChooseCopy(tempDir, &chosen);
  APIRET rc = chosen.code;
  if (rc == NO_ERROR && chosen.launchDir != nullptr) rc = StartChosenCopy(chosen, tempDir);
  if (rc != NO_ERROR && !chosen.composed &&
      !AppendUnsafeTempDirMessage(chosen.text, PrivateDirBase(), rc))
    AppendUnhandledError(chosen.text, rc);
  if (textLost != nullptr)
    *textLost = chosen.text == nullptr && (rc != NO_ERROR || chosen.composed);
  return chosen.text;
}
