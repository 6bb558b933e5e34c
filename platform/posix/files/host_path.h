// The OS/2 personality's file names on a POSIX host: drive letters, both
// separators, a current drive with a current directory per drive, and
// case-insensitive, case-preserving lookup.
//
// Drive C: is the host's root directory; another letter X is a drive only
// when OS2_DRIVE_X names a host directory. A path that begins with a
// separator is relative to the root of the current drive. The process starts
// on drive C: with the host's working directory current, so host paths such
// as "/tmp" mean what they mean on the host. All state here is process-wide
// and safe to use from several threads; the host process's own working
// directory is never changed.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/os2types.h"

namespace posixhost {

// Drives are numbered from 1 (A:) to DRIVE_COUNT (Z:). Drive C:, the host's
// root directory, is always there.
constexpr ULONG DRIVE_COUNT = 26;
constexpr ULONG HOST_ROOT_DRIVE = 3;

struct HostPath {
  std::string path;   // absolute host path, '/'-separated, no "." or ".." left
  size_t baseLength;  // length of the leading part the caller did not spell
                      // out: the current directory for a relative path, the
                      // drive's root for a rooted one
  // What lstat told of `path` while it was mapped, where it looked at it:
  // the callers that would lstat it again at once take this instead.
  bool linkStatKnown = false;
  struct stat linkStat;
};

// Maps an OS/2 path to a host path. Each component that does not exist with
// the exact case is matched against the directory's entries ignoring case;
// components that do not exist at all are kept as spelled (so a new file keeps
// its case). Errors: ERROR_INVALID_DRIVE for an unmapped drive,
// ERROR_PATH_NOT_FOUND for an empty path or ".." above the drive root,
// ERROR_FILENAME_EXCED_RANGE for a path that is too long.
APIRET MapPath(const char* os2Path, HostPath* out);

// What lstat tells of a mapped path: the status the mapping saw, else asked
// now; a failure as the platform's code for the host path.
APIRET LinkStatus(const HostPath& hp, struct stat* st);

// The host directory that drive `drive` (1 = A) stands for, or empty when
// the drive is not mapped.
std::string DriveRoot(ULONG drive);

// The current drive (1 = A) and the current directory of a drive (0 = the
// current one), as a host path at or below the drive root.
ULONG CurrentDrive();
APIRET SetCurrentDrive(ULONG drive);
APIRET CurrentDirOf(ULONG drive, std::string* hostDir);
// Makes an existing directory current on the drive it lies on (the drive the
// path names, else the current one); the current drive does not change.
APIRET SetCurrentDirectory(const char* os2Path);

// The OS/2 form of a host path: the drive whose root holds it (C: for the
// host root, or a mapped drive) and backslashes, e.g. "C:\home\user\a.exe".
std::string ToOs2Path(const std::string& hostPath);

// Reads the OS2_DRIVE_X variables again and starts over as at process start:
// drive C: current, with the host's working directory. For tests, which
// change the environment between cases.
void ReloadDriveTable();

}  // namespace posixhost
