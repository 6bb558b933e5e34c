// Where the user profile says the installer program is installed.
#pragma once

#include "platform/os2types.h"

// The profile application and key that hold the installed directory.
extern const char PROFILE_APP[];  // "Tesmor"
extern const char PROFILE_KEY[];  // "Path"

// Room for the installed directory joined with TESMOR.EXE; a longer path is
// refused, not cut.
constexpr size_t INSTALLED_EXE_PATH_SIZE = 500;

// Reads the installed directory from the user profile into `dir` (`size`
// bytes, at most CCHMAXPATH) and checks that it holds TESMOR.EXE.
// 0: it does; STUBERR_NOT_INSTALLED: no value, or fewer than three
// characters; ERROR_FILENAME_EXCED_RANGE: the value does not fit `dir` (what
// fits is left there, for the message); ERROR_BUFFER_OVERFLOW: the profile
// is too large to be read; another code of the profile's own failure; else
// the existence check's code.
// `dir` always holds the profile value (empty when there is none).
APIRET QueryInstalledPath(char* dir, ULONG size);

// Whether a lookup or probe result proves the profile entry wrong, so that
// removing it loses nothing: no TESMOR.EXE there (2, 3), a value too long
// to be a directory (206), or a file that is no LX module or has no
// readable description (191, 13). A passing error (a drive not ready or not
// mapped, a denied or shared file, a read fault, low memory) proves nothing.
bool ProvesEntryInvalid(APIRET rc);

// Removes the entry from the user profile: 0, or the reason it failed.
APIRET RemoveInstalledEntry();

// Whether someone besides the user and the administrator could change the
// installed copy before it runs.
enum class InstalledTrust {
  TRUSTED,
  LINK,             // TESMOR.EXE is a symbolic link: what it leads to is not judged
  FILE_OPEN,        // the file belongs to another user, or others may write to it
  DIRECTORY_OPEN,   // others may add, remove or rename names in its directory (a
                    // sticky directory is safe only for a file of the user's own)
};

// Judges TESMOR.EXE at `exe` in the installed directory `dir` (a directory
// that is a link is judged where it leads) and stores the verdict in
// *trust: 0, or the code of an examination that failed.
APIRET JudgeInstalledCopy(const char* dir, const char* exe, InstalledTrust* trust);
