// The profile lookup of the installed copy (see installed_path.h).
#include "stub/installed_path.h"

#include <cstring>

#include "archive/runtime_error.h"
#include "common/join_path.h"
#include "platform/os2.h"
#include "stub/process_values.h"

const char PROFILE_APP[] = "Tesmor";
const char PROFILE_KEY[] = "Path";

namespace {

// Why the profile call that just failed did, as the platform tells it;
// `fallback` when it names no reason.
APIRET ProfileFailure(APIRET fallback) {
  APIRET reason = ERRORIDERROR(WinGetLastError(anchorBlock));
  return reason != NO_ERROR ? reason : fallback;
}

}  // namespace

APIRET QueryInstalledPath(char* dir, ULONG size) {
  if (size == 0 || size > CCHMAXPATH) return ERROR_INVALID_PARAMETER;
  // One byte more than the caller's buffer tells a value that fits from one
  // the profile would have cut to fit.
  char value[CCHMAXPATH + 1];
  ULONG length = PrfQueryProfileString(HINI_USERPROFILE, PROFILE_APP, PROFILE_KEY, "", value,
                                       size + 1);
  if (length == 0) {
    // With a default there is always a value: no length is a failure of
    // the profile itself (unreadable, not a file, too large).
    dir[0] = '\0';
    return ProfileFailure(ERROR_INVALID_DATA);
  }
  value[size] = '\0';
  size_t n = strnlen(value, size - 1);
  std::memcpy(dir, value, n);
  dir[n] = '\0';
  if (length > size) return ERROR_FILENAME_EXCED_RANGE;
  if (length < 4) return STUBERR_NOT_INSTALLED;

  char exe[INSTALLED_EXE_PATH_SIZE];
  if (!JoinPath(exe, sizeof exe, dir, "TESMOR.EXE")) return ERROR_FILENAME_EXCED_RANGE;
  FILESTATUS3 status;
  return DosQueryPathInfo(exe, FIL_STANDARD, &status, sizeof status);
}

bool ProvesEntryInvalid(APIRET rc) {
  return rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND ||
         rc == ERROR_FILENAME_EXCED_RANGE || rc == ERROR_INVALID_EXE_SIGNATURE ||
         rc == ERROR_INVALID_DATA;
}

APIRET RemoveInstalledEntry() {
  if (PrfWriteProfileString(HINI_USERPROFILE, PROFILE_APP, PROFILE_KEY, nullptr) == TRUE32)
    return NO_ERROR;
  return ProfileFailure(ERROR_ACCESS_DENIED);
}

APIRET JudgeInstalledCopy(const char* dir, const char* exe, InstalledTrust* trust) {
  *trust = InstalledTrust::TRUSTED;
  PATHIDENTITY file, folder;
  APIRET rc = DosQueryPathIdentity(exe, &file);
  if (rc == NO_ERROR) rc = DosQueryPathIdentity(dir, &folder);
  if (rc == NO_ERROR && folder.isLink) {
    // Where the link leads is the directory that holds the file.
    int fd = rtl::open(dir, RTL_O_RDONLY | RTL_O_BINARY, 0);
    rc = fd == -1 ? RuntimeErrorCode() : DosQueryFileIdentity(fd, &folder);
    if (fd != -1) rtl::close(fd);
  }
  if (rc != NO_ERROR) return rc;
  if (file.isLink)
    *trust = InstalledTrust::LINK;
  else if (file.othersMayWrite)
    *trust = InstalledTrust::FILE_OPEN;
  else if (folder.othersMayWrite && !(folder.restrictedDeletion && file.ownedByUser))
    *trust = InstalledTrust::DIRECTORY_OPEN;
  return NO_ERROR;
}
