// The one mapping from the host's errno values to OS/2 error codes, used by
// every host call that fails.
#pragma once

#include "platform/os2types.h"

namespace posixhost {

// OS/2 error code for an errno value. Given the host path the failing call
// used, a missing file whose directory is missing as well is reported as
// ERROR_PATH_NOT_FOUND, as OS/2 does, rather than ERROR_FILE_NOT_FOUND.
APIRET ErrnoToApiret(int err, const char* hostPath = nullptr);

}  // namespace posixhost
