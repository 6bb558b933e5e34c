// The profile lookup of the installed copy (see installed_path.h).
#include "stub/installed_path.h"

#include <cstring>

#include "common/join_path.h"
#include "platform/os2.h"

const char PROFILE_APP[] = "Tesmor";
const char PROFILE_KEY[] = "Path";

APIRET QueryInstalledPath(char* dir, ULONG size) {
  if (size == 0 || size > CCHMAXPATH) return ERROR_INVALID_PARAMETER;
  // One byte more than the caller's buffer tells a value that fits from one
  // the profile would have cut to fit.
  char value[CCHMAXPATH + 1];
  ULONG length = PrfQueryProfileString(HINI_USERPROFILE, PROFILE_APP, PROFILE_KEY, "", value,
                                       size + 1);
  if (length == 0) value[0] = '\0';
  value[size] = '\0';
  size_t n = strnlen(value, size - 1);
  std::memcpy(dir, value, n);
  dir[n] = '\0';
  if (length > size) return ERROR_FILENAME_EXCED_RANGE;
  if (length < 4) return STUBERR_NOT_INSTALLED;

  char exe[500];
  if (!JoinPath(exe, sizeof exe, dir, "TESMOR.EXE")) return ERROR_FILENAME_EXCED_RANGE;
  FILESTATUS3 status;
  return DosQueryPathInfo(exe, FIL_STANDARD, &status, sizeof status);
}
