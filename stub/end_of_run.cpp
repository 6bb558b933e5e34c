// The end-of-run poll (see end_of_run.h).
#include "stub/end_of_run.h"

#include "platform/os2.h"

bool EndOfRunAsked() {
  BOOL32 asked = FALSE32;
  ULONG code = 0;
  return DosQueryEndOfRun(&asked, &code) == NO_ERROR && asked;
}
