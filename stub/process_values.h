// Values of the whole process that the first thread sets once, before the
// worker thread exists, and that everyone else only reads.
#pragma once

#include "platform/os2types.h"

extern HAB AnchorBlock;               // from WinInitialize
extern HMQ MessageQueue;              // from WinCreateMsgQueue, never destroyed
extern char OwnExePath[CCHMAXPATH];   // the stub's own executable, the archive to install
