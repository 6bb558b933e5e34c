// Storage of the process-wide values (see process_values.h).
#include "stub/process_values.h"

HAB AnchorBlock = NULLHANDLE;
HMQ MessageQueue = NULLHANDLE;
char OwnExePath[CCHMAXPATH] = {};
