// Changing to and remembering the current drive and directory (see
// current_dir.h).
#include "stub/current_dir.h"

#include "platform/os2.h"

APIRET ChangeToDir(const char* dir) {
  // An empty text names no directory either: joined with a file name it
  // would give a name relative to whatever is current.
  if (dir == nullptr || dir[0] == '\0') return ERROR_INVALID_PARAMETER;
  if (dir[1] == ':') {
    ULONG drive = static_cast<ULONG>((static_cast<unsigned char>(dir[0]) & ~0x20u) - 0x40u);
    // A drive that cannot be made current fails the DosSetCurrentDir below.
    (void)DosSetDefaultDisk(drive);
  }
  return DosSetCurrentDir(dir);
}

APIRET QueryCurrentDir(char* buf, size_t size) {
  if (size < CCHMAXPATH) return ERROR_BUFFER_OVERFLOW;
  buf[0] = '\0';
  ULONG drive = 0;
  ULONG map = 0;
  APIRET rc = DosQueryCurrentDisk(&drive, &map);
  if (rc != NO_ERROR) return rc;
  buf[0] = static_cast<char>(0x40 + drive);
  buf[1] = ':';
  buf[2] = '\\';
  buf[3] = '\0';
  ULONG length = CCHMAXPATH - 3;  // the room behind "D:\"
  rc = DosQueryCurrentDir(0, buf + 3, &length);
  if (rc != NO_ERROR) buf[0] = '\0';
  buf[size - 1] = '\0';
  return rc;
}
