// The private unpacking directory. A shared temporary directory lets any
// user plant a file under a runtime name, which the stub would then write
// through or even start; so the stub unpacks into a directory of its own,
// made new in the shared one, that only the user can enter.
#pragma once

#include <cstddef>

#include "platform/os2types.h"

// The longest unpacking directory that still leaves room, in a path buffer,
// for a separator and the longest runtime file name.
constexpr size_t TEMP_DIR_MAX_LENGTH = CCHMAXPATH - 1 - 1 - 10;

// The first of TMP, TEMP and TMPDIR that is set and not empty, else
// `platformDefault`.
const char* ChooseTempBase(const char* platformDefault);

// Makes a new directory of a unique name in `base` and puts its path into
// `out` (`size` bytes). 0: created. Another code: not created; `out` then
// holds the name to go on with when `base` itself is missing (so unpacking
// into it fails with the missing path), or is empty when no usable name
// could be had (too long, or every name tried could not be made: a name
// that is taken, or in the way, is never used).
APIRET CreatePrivateTempDir(const char* base, char* out, size_t size);
