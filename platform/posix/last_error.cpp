// One value per thread, as each thread of OS/2 has its own last error.
#include "platform/posix/last_error.h"

namespace posixhost {
namespace {
thread_local APIRET lastError = 0;
}  // namespace

void SetLastPmError(APIRET code) { lastError = code; }
APIRET LastPmError() { return lastError; }

}  // namespace posixhost
