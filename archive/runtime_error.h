// The platform's code for a descriptor call of the runtime that has just
// failed on this thread.
#pragma once

#include "common/result_codes.h"

ResultCode RuntimeErrorCode();
