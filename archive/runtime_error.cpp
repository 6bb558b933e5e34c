// The platform's code for a failed runtime call (see runtime_error.h).
#include "archive/runtime_error.h"

ResultCode RuntimeErrorCode() { return ERROR_OPEN_FAILED; }
