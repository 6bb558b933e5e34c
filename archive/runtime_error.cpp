// The platform's code for a failed runtime call (see runtime_error.h).
#include "archive/runtime_error.h"

#include "platform/os2.h"

ResultCode RuntimeErrorCode() {
  ResultCode code = rtl::lastError();
  // A platform that keeps no cause still must not pass for success.
  return code != NO_ERROR ? code : ERROR_OPEN_FAILED;
}
