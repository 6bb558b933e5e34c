// Choosing and checking the temporary directory (see temp_dir.h).
#include "stub/temp_dir.h"

#include <cstring>

#include "common/path_separator.h"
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

namespace {

// Whether others may replace the link `base`: its owner is another user,
// or its directory lets others remove it.
bool OthersMayReplaceLink(const char* base, const PATHIDENTITY& link) {
  if (link.othersMayWrite) return true;
  char parent[CCHMAXPATH];
  size_t n = std::strlen(base);
  if (n >= sizeof parent) return true;
  std::memcpy(parent, base, n + 1);
  while (n > 0 && IsPathSeparator(parent[n - 1])) --n;
  while (n > 0 && !IsPathSeparator(parent[n - 1]) && parent[n - 1] != ':') --n;
  // The root keeps its separator, a drive its colon; a bare name lies in
  // the current directory.
  if (n > 1 && IsPathSeparator(parent[n - 1]) && parent[n - 2] != ':') --n;
  if (n == 0) parent[n++] = '.';
  parent[n] = '\0';
  PATHIDENTITY dir;
  return DosQueryPathIdentity(parent, &dir) != NO_ERROR ||
         (dir.othersMayWrite && !dir.restrictedDeletion);
}

}  // namespace

APIRET CheckTempBase(const char* base) {
  PATHIDENTITY id;
  APIRET rc = DosQueryPathIdentity(base, &id);
  if (rc == NO_ERROR && id.isLink) {
    if (OthersMayReplaceLink(base, id)) return STUBERR_UNSAFE_TEMP_LINK;
    // Judged by where it leads.
    int fd = rtl::open(base, RTL_O_RDONLY | RTL_O_BINARY, 0);
    rc = fd == -1 ? rtl::lastError() : DosQueryFileIdentity(fd, &id);
    if (fd != -1) rtl::close(fd);
  }
  // No directory there, as the unpacking would find.
  if (rc == ERROR_FILE_NOT_FOUND || (rc == NO_ERROR && !id.isDirectory))
    return ERROR_PATH_NOT_FOUND;
  if (rc != NO_ERROR) return rc;
  if (id.othersMayWrite && !id.restrictedDeletion) return STUBERR_UNSAFE_TEMP_DIR;
  return NO_ERROR;
}

bool IsUserPrivateDir(const char* dir) {
  PATHIDENTITY id;
  return dir != nullptr && dir[0] != '\0' && DosQueryPathIdentity(dir, &id) == NO_ERROR &&
         id.isDirectory && !id.isLink && id.ownedByUser && id.privateToUser;
}
