// Where the user profile says the installer program is installed.
#pragma once

#include "platform/os2types.h"

// The profile application and key that hold the installed directory.
extern const char PROFILE_APP[];  // "Tesmor"
extern const char PROFILE_KEY[];  // "Path"

// Reads the installed directory from the user profile into `dir` (`size`
// bytes, at most CCHMAXPATH) and checks that it holds TESMOR.EXE.
// 0: it does; STUBERR_NOT_INSTALLED: no value, or fewer than three
// characters; ERROR_FILENAME_EXCED_RANGE: the value does not fit `dir` (what
// fits is left there, for the message); else the existence check's code.
// `dir` always holds the profile value (empty when there is none).
APIRET QueryInstalledPath(char* dir, ULONG size);
