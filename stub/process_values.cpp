// Storage of the process-wide values (see process_values.h).
#include "stub/process_values.h"

HAB anchorBlock = NULLHANDLE;
HMQ messageQueue = NULLHANDLE;
char ownExePath[CCHMAXPATH] = {};
