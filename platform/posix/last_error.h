// The last error of a Presentation Manager call on this thread, which OS/2
// hands out through WinGetLastError. The profile calls answer only TRUE or
// FALSE (or a length); the reason a file call failed is kept here.
#pragma once

#include "platform/os2types.h"

namespace posixhost {

// Stores the OS/2 code of the call that just ended (0 after a success).
void SetLastPmError(APIRET code);
APIRET LastPmError();

}  // namespace posixhost
