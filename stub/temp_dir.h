// The temporary directory in which the private unpacking directory is made
// (private_dir.h): the first of TMP, TEMP and TMPDIR, and a check that it
// keeps what the run makes in it the run's own.
#pragma once

#include "platform/os2types.h"

// The first of TMP, TEMP and TMPDIR that is set and not empty, else
// `platformDefault`.
const char* ChooseTempBase(const char* platformDefault);

// Whether the private directory may be made in `base`. 0: a directory that
// only the user (and the administrator) may change, or one in which no one
// may remove or rename another's names (the sticky /tmp); a link is judged
// by where it leads. STUBERR_UNSAFE_TEMP_DIR: anyone else could swap the
// new directory for a link of theirs. STUBERR_UNSAFE_TEMP_LINK: `base` is a
// link that someone else may change (another user's, or in a directory
// where others may remove it). ERROR_PATH_NOT_FOUND when there is no such
// directory; another platform code when it cannot be examined.
APIRET CheckTempBase(const char* base);

// Whether `dir` is a directory of the user's own that only the user may
// enter, and no link (a per-user runtime directory to fall back on).
bool IsUserPrivateDir(const char* dir);
