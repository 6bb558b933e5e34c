// Whether the user has asked this run to end (the platform's request, see
// DosQueryEndOfRun): once asked, nothing new is unpacked or started and
// the run goes straight to its clean-up.
#pragma once

#include "platform/os2types.h"

// `code`, when given, receives the process result such a run ends with.
bool EndOfRunAsked(ULONG* code = nullptr);
