// Choosing and checking the temporary directory (see temp_dir.h).
#include "stub/temp_dir.h"

#include "platform/os2.h"

// Picks the base directory from the environment and judges a directory by a single identity query,
// creating and changing nothing. The choice is not checked here, so the caller passes it to
// CheckTempBase before making anything in it.
const char* ChooseTempBase(const char* platformDefault) {
  static const char* const VARIABLES[] = {"TMP", "TEMP", "TMPDIR"};
  for (const char* name : VARIABLES) {
    const char* value = nullptr;
    if (DosScanEnv(name, &value) == NO_ERROR && value != nullptr && value[0] != '\0') return value;
  }
  return platformDefault;
}

APIRET CheckTempBase(const char* base) {
  PATHIDENTITY id;
  APIRET rc = DosQueryPathIdentity(base, &id);
  // No directory there, as the unpacking would find.
  if (rc == ERROR_FILE_NOT_FOUND || (rc == NO_ERROR && !id.isDirectory && !id.isLink))
    return ERROR_PATH_NOT_FOUND;
  if (rc != NO_ERROR) return rc;
  // A link is refused even when its target would pass.
  if (id.isLink) return STUBERR_UNSAFE_TEMP_DIR;
  // With others allowed to write, restricted deletion decides: a sticky /tmp passes.
  if (id.othersMayWrite && !id.restrictedDeletion) return STUBERR_UNSAFE_TEMP_DIR;
  return NO_ERROR;
}

bool IsUserPrivateDir(const char* dir) {
  PATHIDENTITY id;
  return dir != nullptr && dir[0] != '\0' && DosQueryPathIdentity(dir, &id) == NO_ERROR &&
         id.isDirectory && !id.isLink && id.ownedByUser && id.privateToUser;
}
