// The callback that a libbz2 built without standard I/O calls when one of
// its internal consistency tests fails.
#include <cstdlib>

#include "archive/archive.h"

// Ends the process at once with exit code 98; nothing is shown. _Exit, not
// exit: the other thread may still be running, and no static destructor
// must run under it.
extern "C" void bz_internal_error(int) { std::_Exit(98); }
