// The end-of-run poll (see end_of_run.h).
#include "stub/end_of_run.h"

#include "platform/os2.h"

// A failed query counts as not asked, and `code` is written only on true.
bool EndOfRunAsked(ULONG* code) {
  BOOL32 asked = FALSE32;
  ULONG result = 0;
  if (DosQueryEndOfRun(&asked, &result) != NO_ERROR || !asked) return false;
  if (code != nullptr) *code = result;
  return true;
}
