// Values of the whole process that the first thread sets once, before the
// worker thread exists, and that everyone else only reads.
#pragma once

#include "platform/os2types.h"

extern HAB anchorBlock;               // from WinInitialize
extern HMQ messageQueue;              // from WinCreateMsgQueue, never destroyed
extern char ownExePath[CCHMAXPATH];   // the stub's own executable, the archive to install
